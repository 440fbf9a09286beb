#pragma once
// The application's host: shows the launch view as soon as the start sequence has run.

#include "host/ODLViewController.h"

namespace odl {

class MainViewController : public ODLViewController {
 public:
  explicit MainViewController(CreationKey key) : ODLViewController(key) {}
  void viewDidLoad() override;
};

}  // namespace odl
