/*
 * Builds the GTK side of the in-app browser: a toolbar, a label and a spinner, each a widget
 * wrapped in a ContentView that carries its frame and background, and a separate window that shows
 * a content view. GtkBrowserViews creates them and is registered with the platform by
 * installGtkBrowserViews. A window is filled with setContentView, shown with present and emptied
 * by dismiss. Present and dismiss also maintain one shared pointer to the window on show, which
 * visibleBrowserWindow reads.
 */
#include "platform/gtk/GtkBrowserViews.h"

#include <cmath>
#include <utility>

#include "platform/Platform.h"
#include "platform/gtk/CallbackData.h"
#include "platform/gtk/GtkViews.h"

namespace odl::gtk {
namespace {

// Returns a reference so that callers can assign the pointer. It owns nothing: present sets it,
// and dismiss and the window's destructor clear it, so it does not outlast the window object.
GtkWindow*& shownBrowserWindow() {
  static GtkWindow* window = nullptr;
  return window;
}

// A frame-placed view whose content widget fills it.
class ContentView final : public WidgetView<View> {
 public:
  ContentView(Rect frame, std::string name, GtkWidget* content)
      : WidgetView(frame, std::move(name), content) {}
};

// Gives "#rrggbb" for Pango markup, without the alpha. Clamping keeps each channel within two hex
// digits, so the text and its terminating zero fit the 8 bytes exactly: 0.08 * 255 = 20.4 rounds
// to 20, which is 14 in hex.
std::string hexOf(const Color& color) {
  const auto channel = [](double value) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(color.red), channel(color.green),
                channel(color.blue));
  return text;
}

void setColouredText(GtkLabel* label, const std::string& text, const std::optional<Color>& tint) {
  if (!tint) {
    gtk_label_set_text(label, text.c_str());
    return;
  }
  // The text becomes part of markup, where a title such as "A & B" would not parse unescaped.
  char* escaped = g_markup_escape_text(text.c_str(), -1);
  const std::string markup = "<span foreground=\"" + hexOf(*tint) + "\">" + escaped + "</span>";
  g_free(escaped);
  gtk_label_set_markup(label, markup.c_str());
}

// A row of buttons and spaces rebuilt from items_ by each setItems call. Members are initialised
// in declaration order, so box_ has to stay declared before view_, which wraps it; the label and
// the spinner below depend on the same order.
class GtkBrowserToolbar final : public BrowserToolbar {
 public:
  explicit GtkBrowserToolbar(const Rect& frame)
      : box_(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)),
        view_(std::make_shared<ContentView>(frame, "toolbar", box_)) {
    gtk_widget_set_margin_start(box_, 4);
    gtk_widget_set_margin_end(box_, 4);
    applyBackground();
  }

  std::shared_ptr<View> view() const override { return view_; }
  const std::vector<BarButtonItem>& items() const override { return items_; }
  void setBarTintColor(const std::optional<Color>& color) override {
    tint_ = color;
    applyBackground();
  }
  void setTranslucent(bool translucent) override {
    translucent_ = translucent;
    applyBackground();
  }

  void setItems(std::vector<BarButtonItem> items) override {
    while (GtkWidget* child = gtk_widget_get_first_child(box_))
      gtk_box_remove(GTK_BOX(box_), child);
    // Stored before the widgets are built, because widgetFor reads the items by index from items_.
    items_ = std::move(items);
    for (std::size_t i = 0; i < items_.size(); ++i) gtk_box_append(GTK_BOX(box_), widgetFor(i));
  }

 private:
  // A black bar unless tinted; translucent bars let a little of the page through.
  void applyBackground() {
    Color color = tint_.value_or(Color{0.08, 0.08, 0.08, 1});
    // Replaces whatever alpha the tint brought: a tint with alpha 0.5 is drawn at 0.92 or 1. As
    // both setters recompute from the stored values, their order does not matter.
    color.alpha = translucent_ ? 0.92 : 1;
    view_->setBackgroundColor(color);
  }

  // Makes the widget for one item; the box takes it over when it is appended. The two kinds of
  // space return early, and Done and Plain share the button code below.
  GtkWidget* widgetFor(std::size_t index) {
    const BarButtonItem& item = items_[index];
    switch (item.kind) {
      case BarButtonItem::Kind::FlexibleSpace: {
        GtkWidget* space = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        // Expanding spaces share the width left over: one before a button pushes it to the right,
        // one on each side centres it.
        gtk_widget_set_hexpand(space, TRUE);
        return space;
      }
      case BarButtonItem::Kind::FixedSpace: {
        GtkWidget* space = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        // The fraction of the width is cut off (12.7 becomes 12), and -1 leaves the height to GTK.
        gtk_widget_set_size_request(space, static_cast<int>(item.width), -1);
        return space;
      }
      case BarButtonItem::Kind::Done:
      case BarButtonItem::Kind::Plain:
        break;
    }
    // A Done item shows this fixed word and its own title is ignored.
    const std::string title = item.kind == BarButtonItem::Kind::Done ? "Done" : item.title;
    GtkWidget* label = gtk_label_new(nullptr);
    setColouredText(GTK_LABEL(label), title,
                    item.tint ? item.tint : std::optional<Color>(Color{1, 1, 1, 1}));
    GtkWidget* button = gtk_button_new();
    gtk_button_set_child(GTK_BUTTON(button), label);
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_sensitive(button, item.enabled);
    gtk_widget_set_name(button, title.c_str());
    // An item without an action still gets its button, but a click does nothing. For the others,
    // GLib calls freeClosureData once the handler is gone, for instance when setItems removes the
    // button and it is destroyed.
    if (item.action) {
      g_signal_connect_data(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                              // A copy: the action may replace the toolbar's items, and with them
                              // this button.
                              const auto run = *static_cast<std::function<void()>*>(data);
                              run();
                            }),
                            makeCallbackData<std::function<void()>>(item.action),
                            &freeClosureData<std::function<void()>>, GConnectFlags(0));
    }
    return button;
  }

  GtkWidget* box_;
  std::shared_ptr<ContentView> view_;
  std::vector<BarButtonItem> items_;
  std::optional<Color> tint_;
  bool translucent_ = true;
};

class GtkBrowserLabel final : public BrowserLabel {
 public:
  explicit GtkBrowserLabel(const Rect& frame)
      : label_(gtk_label_new(nullptr)),
        view_(std::make_shared<ContentView>(frame, "label", label_)) {
    gtk_label_set_xalign(GTK_LABEL(label_), 0);
    gtk_label_set_single_line_mode(GTK_LABEL(label_), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
    // Lets clicks and touches pass through the text to whatever lies beneath.
    gtk_widget_set_can_target(label_, FALSE);
    // White text needs the dark strip a phone's browser shows behind it.
    view_->setBackgroundColor(Color{0.08, 0.08, 0.08, 1});
  }
  std::shared_ptr<View> view() const override { return view_; }
  void setText(const std::string& text) override {
    text_ = text;
    setColouredText(GTK_LABEL(label_), text, Color{1, 1, 1, 1});
  }
  std::string text() const override { return text_; }

 private:
  GtkWidget* label_;
  std::shared_ptr<ContentView> view_;
  std::string text_;
};

// The view is visible only between startAnimating and stopAnimating, so it starts out hidden. The
// spinner widget itself keeps the running state that isAnimating reports.
class GtkActivityIndicator final : public ActivityIndicator {
 public:
  explicit GtkActivityIndicator(const Rect& frame)
      : spinner_(gtk_spinner_new()),
        view_(std::make_shared<ContentView>(frame, "spinner", spinner_)) {
    gtk_widget_set_can_target(spinner_, FALSE);
    view_->setHidden(true);
  }
  std::shared_ptr<View> view() const override { return view_; }
  void startAnimating() override {
    gtk_spinner_start(GTK_SPINNER(spinner_));
    view_->setHidden(false);
  }
  void stopAnimating() override {
    gtk_spinner_stop(GTK_SPINNER(spinner_));
    view_->setHidden(true);
  }
  bool isAnimating() const override { return gtk_spinner_get_spinning(GTK_SPINNER(spinner_)); }

 private:
  GtkWidget* spinner_;
  std::shared_ptr<ContentView> view_;
};

// A top-level window that is hidden, not destroyed, when dismissed, so it can be given content and
// presented again. It has to be owned by a shared_ptr, as onCloseRequest relies on weak_from_this.
class GtkBrowserWindow final : public BrowserWindow,
                               public std::enable_shared_from_this<GtkBrowserWindow> {
 public:
  explicit GtkBrowserWindow(GtkWindow* mainWindow) : window_(GTK_WINDOW(gtk_window_new())) {
    // A reference of our own next to the one GTK keeps for top-level windows, so window_ stays
    // valid even after GTK has destroyed the window.
    g_object_ref_sink(window_);
    int width = 0, height = 0;
    if (mainWindow) {
      gtk_window_set_transient_for(window_, mainWindow);
      if (GtkApplication* app = gtk_window_get_application(mainWindow)) {
        gtk_window_set_application(window_, app);
      }
      width = gtk_widget_get_width(GTK_WIDGET(mainWindow));
      height = gtk_widget_get_height(GTK_WIDGET(mainWindow));
      if (const char* title = gtk_window_get_title(mainWindow))
        gtk_window_set_title(window_, title);
    }
    const Rect screen = platform().application().screenBounds();
    // Each dimension falls back to the screen by itself, since a main window that has not been
    // laid out yet reports 0: 400 by 0 gives a width of 400 and the screen's height.
    bounds_ = Rect{0, 0, width > 0 ? width : screen.width, height > 0 ? height : screen.height};
    gtk_window_set_default_size(window_, static_cast<int>(bounds_.width),
                                static_cast<int>(bounds_.height));
    g_signal_connect(window_, "close-request", G_CALLBACK(&GtkBrowserWindow::onCloseRequest), this);
  }

  ~GtkBrowserWindow() override {
    // The order counts: the handler goes first so that it can't reach a half-destroyed object, the
    // content is detached before the window is destroyed, and our own reference is dropped last.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (shownBrowserWindow() == window_) shownBrowserWindow() = nullptr;
    gtk_window_set_child(window_, nullptr);
    gtk_window_destroy(window_);
    g_object_unref(window_);
  }

  void setContentView(const std::shared_ptr<View>& view) override {
    // Keeps the view alive while its widget is in the window. A null view, or one without a widget
    // node, leaves the window empty.
    content_ = view;
    WidgetNode* node = view ? nodeOf(*view) : nullptr;
    if (!node) {
      gtk_window_set_child(window_, nullptr);
      return;
    }
    view->setFrame(bounds_);
    // GTK does not accept a child that already has a parent, so the widget is first taken out of
    // any other one.
    if (GtkWidget* parent = gtk_widget_get_parent(node->widget());
        parent && parent != GTK_WIDGET(window_)) {
      gtk_widget_unparent(node->widget());
    }
    gtk_window_set_child(window_, node->widget());
  }
  Rect bounds() const override { return bounds_; }

  void present(bool) override {
    gtk_window_present(window_);
    shownBrowserWindow() = window_;
  }

  void dismiss(bool, std::function<void()> completion) override {
    gtk_widget_set_visible(GTK_WIDGET(window_), FALSE);
    // Cleared only if it is this window, because another one may have been presented since.
    if (shownBrowserWindow() == window_) shownBrowserWindow() = nullptr;
    gtk_window_set_child(window_, nullptr);
    content_.reset();
    // Posted, not called, so the completion runs after the caller of dismiss has returned and may
    // release this window.
    if (completion) platform().runLoop().post(std::move(completion));
  }

  bool isVisible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  void setCloseRequestHandler(std::function<void()> handler) override {
    closeHandler_ = std::move(handler);
  }

 private:
  // The window manager's close button is the browser's close button: the window stays
  // until the browser dismisses it.
  static gboolean onCloseRequest(GtkWindow*, gpointer self) {
    auto* window = static_cast<GtkBrowserWindow*>(self);
    // The handler may drop the last outside reference to this window; this one keeps the object
    // alive until the function returns.
    const auto keep = window->weak_from_this().lock();
    if (window->closeHandler_) {
      // A copy, so that the handler can call setCloseRequestHandler without destroying the
      // function that is running.
      const auto handler = window->closeHandler_;
      handler();
      // TRUE stops GTK's own closing, which would destroy the window. With no handler set, FALSE
      // below lets it go ahead.
      return TRUE;
    }
    return FALSE;
  }

  GtkWindow* window_;
  Rect bounds_;
  std::shared_ptr<View> content_;
  std::function<void()> closeHandler_;
};

}  // namespace

GtkBrowserViews::GtkBrowserViews(std::function<GtkWindow*()> mainWindow)
    : mainWindow_(std::move(mainWindow)) {}

std::shared_ptr<BrowserToolbar> GtkBrowserViews::createToolbar(const Rect& frame) {
  return std::make_shared<GtkBrowserToolbar>(frame);
}

std::shared_ptr<BrowserLabel> GtkBrowserViews::createLabel(const Rect& frame) {
  return std::make_shared<GtkBrowserLabel>(frame);
}

std::shared_ptr<ActivityIndicator> GtkBrowserViews::createActivityIndicator(const Rect& frame) {
  return std::make_shared<GtkActivityIndicator>(frame);
}

std::shared_ptr<BrowserWindow> GtkBrowserViews::createWindow() {
  // The main window is asked for each time a browser window is made, so it need not exist at
  // installation. Without one, the new window has no parent and takes the screen's size.
  return std::make_shared<GtkBrowserWindow>(mainWindow_ ? mainWindow_() : nullptr);
}

GtkWindow* visibleBrowserWindow() {
  GtkWindow* window = shownBrowserWindow();
  // Being recorded is not enough: a window hidden by other means than dismiss is still recorded
  // but doesn't count as visible.
  return window && gtk_widget_get_visible(GTK_WIDGET(window)) ? window : nullptr;
}

void installGtkBrowserViews(Platform& platform, std::function<GtkWindow*()> mainWindow) {
  platform.provide<BrowserViews>(std::make_shared<GtkBrowserViews>(std::move(mainWindow)));
}

}  // namespace odl::gtk
