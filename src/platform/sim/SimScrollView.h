#pragma once
// The scroll view of a simulated web view: records its settings.
#include "platform/WebView.h"

namespace odl {

// A web view's scroll view: records its settings.
class SimScrollView final : public ScrollView {
 public:
  void setBounces(bool bounces) override { bounces_ = bounces; }
  bool bounces() const override { return bounces_; }
  void setFastDeceleration(bool fast) override { fastDeceleration_ = fast; }
  bool fastDeceleration() const override { return fastDeceleration_; }
  void setScrollEnabled(bool enabled) override { scrollEnabled_ = enabled; }
  bool isScrollEnabled() const override { return scrollEnabled_; }

 private:
  bool bounces_ = true, fastDeceleration_ = false, scrollEnabled_ = true;
};

}  // namespace odl
