/*
 * Shows a drawn keyboard when WebKit reports focus in editable content. A custom input-method
 * context, given to the web view by attach, forwards focus changes to the panel through a raw back
 * pointer; the panel then slides its revealer in or out and tells its observer. The panel and the
 * page also meet through scripts that blur the focused element or lock scrolling. Without a device
 * profile no widget or context is created and the focus methods do nothing.
 */
#include "platform/gtk/GtkKeyboardPanel.h"

#include <array>
#include <string>

#include "platform/WebView.h"
#include "platform/gtk/StyleSheet.h"

// An input-method context that composes nothing (keys reach the page as they are) and
// tells the keyboard panel when WebKit gives an editable element the focus or takes it.
G_BEGIN_DECLS
#define ODL_TYPE_KEYBOARD_CONTEXT (odl_keyboard_context_get_type())
G_DECLARE_FINAL_TYPE(OdlKeyboardContext, odl_keyboard_context, ODL, KEYBOARD_CONTEXT,
                     WebKitInputMethodContext)
G_END_DECLS

struct _OdlKeyboardContext {
  WebKitInputMethodContext parent;
  // Not owning. The web view keeps its own reference to the context, so the context can outlive
  // the panel, and the focus callbacks check for null.
  odl::gtk::GtkKeyboardPanel* panel;  // cleared by the panel before it goes away
};

G_DEFINE_FINAL_TYPE(OdlKeyboardContext, odl_keyboard_context, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

namespace {

void contextFocusIn(WebKitInputMethodContext* context) {
  if (auto* panel = ODL_KEYBOARD_CONTEXT(context)->panel) panel->editableFocusIn();
}
void contextFocusOut(WebKitInputMethodContext* context) {
  if (auto* panel = ODL_KEYBOARD_CONTEXT(context)->panel) panel->editableFocusOut();
}
// FALSE says the key was not consumed, so WebKit handles it as ordinary input.
gboolean contextFilterKey(WebKitInputMethodContext*, GdkEvent*) {
  return FALSE;
}
// The caller frees the text, so even the empty one is allocated. Each output may be null when the
// caller does not want it.
void contextPreedit(WebKitInputMethodContext*, gchar** text, GList** underlines, guint* offset) {
  if (text) *text = g_strdup("");
  if (underlines) *underlines = nullptr;
  if (offset) *offset = 0;
}
void contextNothing(WebKitInputMethodContext*) {}
void contextCursor(WebKitInputMethodContext*, int, int, int, int) {}
void contextSurrounding(WebKitInputMethodContext*, const gchar*, guint, guint, guint) {}
void contextPreeditEnabled(WebKitInputMethodContext*, gboolean) {}

}  // namespace

static void odl_keyboard_context_class_init(OdlKeyboardContextClass* klass) {
  auto* context = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  context->notify_focus_in = contextFocusIn;
  context->notify_focus_out = contextFocusOut;
  context->filter_key_event = contextFilterKey;
  context->get_preedit = contextPreedit;
  context->reset = contextNothing;
  context->notify_cursor_area = contextCursor;
  context->notify_surrounding = contextSurrounding;
  context->set_enable_preedit = contextPreeditEnabled;
}

static void odl_keyboard_context_init(OdlKeyboardContext* self) {
  self->panel = nullptr;
}

namespace odl::gtk {
namespace {

// Taking the focus from the element makes WebKit report focus-out, which is what hides the panel.
constexpr const char* kBlurScript =
    "(function(){var e=document.activeElement;if(e&&e.blur)e.blur();})();";

// Installs or removes a scroll lock: while locked the page cannot scroll, and any scroll
// returns it to the top left.
std::string scrollFreezeScript(bool frozen) {
  // An old lock is removed first, even when a new one follows. Locking twice therefore leaves one
  // listener, and the saved overflow style is the page's own and not the "hidden" set by the first
  // lock.
  return std::string(
             "(function(f){var w=window,d=document.documentElement;"
             "if(w.__odlScrollFreeze){w.removeEventListener('scroll',w.__odlScrollFreeze,"
             "true);w.__odlScrollFreeze=null;d.style.overflow=w.__odlOverflow||'';}"
             "if(f){w.__odlOverflow=d.style.overflow;d.style.overflow='hidden';"
             "w.__odlScrollFreeze=function(){w.scrollTo(0,0);};"
             "w.addEventListener('scroll',w.__odlScrollFreeze,true);w.scrollTo(0,0);}})(") +
         (frozen ? "true" : "false") + ");";
}

constexpr const char* kCss =
    ".odl-keyboard { background: #d1d4d9; }"
    ".odl-keyboard-accessory { background: #f0f1f3; border-top: 1px solid #b5b8bd; }"
    ".odl-keyboard-accessory label { color: #007aff; font-size: 17px; }";

}  // namespace

GtkKeyboardPanel::GtkKeyboardPanel(std::optional<DeviceProfile> profile)
    : profile_(std::move(profile)) {
  // Leaves revealer_ and accessory_ null, which widget() and setAccessoryBarHidden() allow for.
  if (!profile_) return;
  installStyleSheet(kCss);
  GtkWidget* revealer = gtk_revealer_new();
  revealer_ = GObjectRef<GtkWidget>::retain(revealer);
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_UP);
  gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), 250);
  // As an overlay child the panel sits at the bottom edge and spans the full width.
  gtk_widget_set_valign(revealer, GTK_ALIGN_END);
  gtk_widget_set_halign(revealer, GTK_ALIGN_FILL);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  accessory_ = gtk_center_box_new();
  gtk_widget_add_css_class(accessory_, "odl-keyboard-accessory");
  // A width of -1 sets no minimum; only the height comes from the profile.
  gtk_widget_set_size_request(accessory_, -1, static_cast<int>(profile_->accessoryBarHeight));
  GtkWidget* arrows = gtk_label_new("\u2039   \u203A");
  gtk_widget_set_margin_start(arrows, 16);
  gtk_center_box_set_start_widget(GTK_CENTER_BOX(accessory_), arrows);
  GtkWidget* done = gtk_label_new("Done");
  gtk_widget_set_margin_end(done, 16);
  gtk_center_box_set_end_widget(GTK_CENTER_BOX(accessory_), done);
  gtk_widget_set_visible(accessory_, !accessoryHidden_);
  gtk_box_append(GTK_BOX(column), accessory_);

  GtkWidget* keys = gtk_drawing_area_new();
  gtk_widget_add_css_class(keys, "odl-keyboard");
  gtk_widget_set_size_request(keys, static_cast<int>(profile_->screen.width),
                              static_cast<int>(profile_->keyboardHeight));
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(keys), &GtkKeyboardPanel::drawKeys, nullptr,
                                 nullptr);
  gtk_box_append(GTK_BOX(column), keys);
  gtk_revealer_set_child(GTK_REVEALER(revealer), column);
  // Starts closed; editableFocusIn opens it.
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer), FALSE);
}

GtkKeyboardPanel::~GtkKeyboardPanel() {
  // Cuts the back pointer before the panel's memory goes, since WebKit may still send focus
  // changes to the context.
  if (context_) ODL_KEYBOARD_CONTEXT(context_.get())->panel = nullptr;
  if (GtkWidget* revealer = revealer_.get()) {
    GtkWidget* parent = gtk_widget_get_parent(revealer);
    // The panel does not remember where it was placed, so it asks the revealer for its parent and
    // removes it only from an overlay.
    if (parent && GTK_IS_OVERLAY(parent)) gtk_overlay_remove_overlay(GTK_OVERLAY(parent), revealer);
  }
}

void GtkKeyboardPanel::attach(WebKitWebView* webView) {
  if (!profile_ || !webView || webView == attachedTo_) return;
  // The context is created once and its back pointer set before the web view gets it, so the first
  // focus change already reaches the panel.
  if (!context_) {
    context_ = GObjectRef<WebKitInputMethodContext>::adopt(
        WEBKIT_INPUT_METHOD_CONTEXT(g_object_new(ODL_TYPE_KEYBOARD_CONTEXT, nullptr)));
    ODL_KEYBOARD_CONTEXT(context_.get())->panel = this;
  }
  webkit_web_view_set_input_method_context(webView, context_.get());
  attachedTo_ = webView;
}

// With keys of 260 and a bar of 44 the height is 304, or 260 while the bar is hidden.
double GtkKeyboardPanel::panelHeight() const {
  if (!profile_) return 0;
  return profile_->keyboardHeight + (accessoryHidden_ ? 0 : profile_->accessoryBarHeight);
}

void GtkKeyboardPanel::setAccessoryBarHidden(bool hidden) {
  accessoryHidden_ = hidden;
  if (accessory_) gtk_widget_set_visible(accessory_, !hidden);
}

void GtkKeyboardPanel::editableFocusIn() {
  // Focus can move from one field to another; while the panel is shown, a further focus-in is not
  // reported again.
  if (!profile_ || shown_) return;
  shown_ = true;
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_.get()), TRUE);
  const double height = panelHeight();
  const Size screen = profile_->screen;
  // The observer gets the final frame at once, while the slide is still running. On a screen 800
  // high, a panel of 304 has its top at 496.
  if (observer_.willShow) observer_.willShow({0, screen.height - height, screen.width, height});
}

void GtkKeyboardPanel::editableFocusOut() {
  // Without a profile shown_ stays false, so the null revealer is not touched here.
  if (!shown_) return;
  shown_ = false;
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_.get()), FALSE);
  if (observer_.willHide) observer_.willHide();
}

// Does not hide the panel itself: the blur comes back as a focus-out notification, which does.
void GtkKeyboardPanel::endEditing(WebView& webView) {
  webView.evaluateJavaScript(kBlurScript, {});
}

// The lock lives in the page's window object, so a newly loaded page starts unlocked.
void GtkKeyboardPanel::setScrollFrozen(WebView& webView, bool frozen) {
  webView.evaluateJavaScript(scrollFreezeScript(frozen), {});
}

// Three rows of letter keys and a row with the space bar, in the phone's grey and white.
void GtkKeyboardPanel::drawKeys(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer) {
  static const std::array<const char*, 3> rows{"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const double rowHeight = height / 4.0;
  // The longest row has ten keys, so a key is a tenth of the width. At width 400 a key is 40 wide,
  // and the rows of nine and seven keys are indented by 20 and 60 to stay centred.
  const double keyWidth = width / 10.0;
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, rowHeight * 0.38);
  auto key = [&](double x, double y, double w, double h, const char* label) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The inset leaves gaps of 6 between neighbouring keys and 10 between rows, through which the
    // grey background shows.
    cairo_rectangle(cr, x + 3, y + 5, w - 6, h - 10);
    cairo_fill(cr);
    if (!label || !*label) return;
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label, &extents);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Cairo places text by its baseline origin, not its corner. Subtracting the bearings centres
    // the visible ink of the label.
    cairo_move_to(cr, x + (w - extents.width) / 2 - extents.x_bearing,
                  y + (h - extents.height) / 2 - extents.y_bearing);
    cairo_show_text(cr, label);
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string row = rows[r];
    const double indent = (width - keyWidth * static_cast<double>(row.size())) / 2;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const char label[2] = {row[i], '\0'};
      key(indent + keyWidth * static_cast<double>(i), rowHeight * static_cast<double>(r), keyWidth,
          rowHeight, label);
    }
  }
  // 2.5 free key widths on each side of 5 add up to the ten of the full width.
  key(keyWidth * 2.5, rowHeight * 3, keyWidth * 5, rowHeight, "space");
}

}  // namespace odl::gtk
