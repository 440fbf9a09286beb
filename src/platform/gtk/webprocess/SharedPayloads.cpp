#include "platform/gtk/webprocess/SharedPayloads.h"

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/BridgeMessages.h"
#include "platform/gtk/CallbackData.h"

namespace odl::gtk {
namespace {

// A string of a JSON payload that follows its text (SharedText on the host's side).
struct TextPlace {
  std::string pointer;
  std::size_t offset;
  std::size_t length;
};

// A memory file's contents, mapped private and read once into the page's value.
struct Mapping {
  void* data = nullptr;
  std::size_t length = 0;
  bool json = false;
  std::vector<TextPlace> texts;
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data) munmap(data, length);
  }
  const char* at(std::size_t offset) const { return static_cast<const char*>(data) + offset; }
};

// Per page: the payloads not taken yet, by token.
std::map<guint64, std::map<std::string, std::unique_ptr<Mapping>>>& payloadsByPage() {
  static std::map<guint64, std::map<std::string, std::unique_ptr<Mapping>>> payloads;
  return payloads;
}

// Whether the JSON text ends with the NUL its parser needs and every string lies in the memory
// after it.
bool isWellFormedJson(const Mapping& mapping) {
  const char* text = mapping.at(0);
  const std::size_t textEnd = strnlen(text, mapping.length);
  if (textEnd == mapping.length) return false;
  for (const TextPlace& place : mapping.texts) {
    if (place.offset <= textEnd || place.offset > mapping.length ||
        place.length > mapping.length - place.offset) {
      return false;
    }
  }
  return true;
}

std::unique_ptr<Mapping> mapDescriptor(int fd, bool json, std::vector<TextPlace> texts) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_size < 0) return nullptr;
  auto mapping = std::make_unique<Mapping>();
  mapping->json = json;
  mapping->texts = std::move(texts);
  mapping->length = static_cast<std::size_t>(status.st_size);
  if (mapping->length == 0) return json ? nullptr : std::move(mapping);
  // Populated at once: one call instead of a page fault for every page the take reads.
  void* data = mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return nullptr;
  mapping->data = data;
  if (json && !isWellFormedJson(*mapping)) return nullptr;
  return mapping;
}

std::vector<TextPlace> textPlaces(GVariantIter* iter) {
  std::vector<TextPlace> places;
  const gchar* pointer = nullptr;
  guint64 offset = 0;
  guint64 length = 0;
  while (g_variant_iter_next(iter, "(&stt)", &pointer, &offset, &length)) {
    places.push_back({pointer, static_cast<std::size_t>(offset), static_cast<std::size_t>(length)});
  }
  return places;
}

gboolean onPayloadMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kPayloadMessageName) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
  if (!parameters || !descriptors ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPayloadMessageType))) {
    return TRUE;
  }
  const gchar* token = nullptr;
  gboolean json = FALSE;
  gint32 index = -1;
  GVariantIter* texts = nullptr;
  g_variant_get(parameters, "(&sbha(stt))", &token, &json, &index, &texts);
  const int fd = g_unix_fd_list_get(descriptors, index, nullptr);
  if (fd >= 0) {
    if (auto mapping = mapDescriptor(fd, json != FALSE, textPlaces(texts))) {
      payloadsByPage()[webkit_web_page_get_id(page)][token] = std::move(mapping);
    }
    close(fd);
  }
  g_variant_iter_free(texts);
  return TRUE;
}

// The steps of a JSON pointer ("/a~1b/0" gives "a/b" and "0").
std::vector<std::string> pointerSteps(const std::string& pointer) {
  std::vector<std::string> steps;
  for (std::size_t at = 0; at < pointer.size() && pointer[at] == '/';) {
    const std::size_t end = std::min(pointer.find('/', at + 1), pointer.size());
    std::string step;
    for (std::size_t i = at + 1; i < end; ++i) {
      if (pointer[i] == '~' && i + 1 < end) {
        step += pointer[i + 1] == '1' ? '/' : '~';
        ++i;
      } else {
        step += pointer[i];
      }
    }
    steps.push_back(std::move(step));
    at = end;
  }
  return steps;
}

// Puts `text` at `pointer` inside `root` (the parsed text holds null there); returns the value
// that replaces the root, which is `text` itself for the pointer "".
JSCValue* placeText(JSCValue* root, const std::string& pointer, JSCValue* text) {
  const std::vector<std::string> steps = pointerSteps(pointer);
  if (steps.empty()) {
    g_object_unref(root);
    return text;
  }
  JSCValue* parent = JSC_VALUE(g_object_ref(root));
  for (std::size_t i = 0; i + 1 < steps.size() && parent; ++i) {
    JSCValue* child = jsc_value_is_object(parent)
                          ? jsc_value_object_get_property(parent, steps[i].c_str())
                          : nullptr;
    g_object_unref(parent);
    parent = child;
  }
  if (parent && jsc_value_is_object(parent)) {
    jsc_value_object_set_property(parent, steps.back().c_str(), text);
  }
  if (parent) g_object_unref(parent);
  g_object_unref(text);
  return root;
}

JSCValue* jsonValue(JSCContext* context, const Mapping& mapping) {
  JSCValue* value = jsc_value_new_from_json(context, mapping.at(0));
  if (!value) return jsc_value_new_null(context);
  for (const TextPlace& place : mapping.texts) {
    GBytes* bytes = g_bytes_new_static(mapping.at(place.offset), place.length);
    value = placeText(value, place.pointer, jsc_value_new_string_from_bytes(context, bytes));
    g_bytes_unref(bytes);
  }
  return value;
}

JSCValue* arrayBuffer(JSCContext* context, const Mapping& mapping) {
  // JavaScriptCore keeps ArrayBuffer contents in its own caged memory and refuses to wrap
  // outside memory in this process, so the bytes are copied once, from the mapping.
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, mapping.length);
  gsize length = 0;
  void* into = array ? jsc_value_typed_array_get_data(array, &length) : nullptr;
  if (!array || length != mapping.length || (length > 0 && !into)) {
    if (array) g_object_unref(array);
    return jsc_value_new_null(context);
  }
  if (length > 0) std::memcpy(into, mapping.data, length);
  JSCValue* buffer = jsc_value_typed_array_get_buffer(array);
  g_object_unref(array);
  return buffer;
}

// takePayload(token): the payload's ArrayBuffer or value, once; null for anything else.
JSCValue* takePayload(GPtrArray* arguments, gpointer data) {
  JSCContext* context = jsc_context_get_current();
  const guint64 pageId = *static_cast<const guint64*>(data);
  if (arguments->len != 1 || !jsc_value_is_string(JSC_VALUE(g_ptr_array_index(arguments, 0)))) {
    return jsc_value_new_null(context);
  }
  char* token = jsc_value_to_string(JSC_VALUE(g_ptr_array_index(arguments, 0)));
  const std::string key = token ? token : "";
  g_free(token);
  auto page = payloadsByPage().find(pageId);
  if (page == payloadsByPage().end()) return jsc_value_new_null(context);
  auto found = page->second.find(key);
  if (found == page->second.end()) return jsc_value_new_null(context);
  const std::unique_ptr<Mapping> mapping = std::move(found->second);
  page->second.erase(found);
  return mapping->json ? jsonValue(context, *mapping) : arrayBuffer(context, *mapping);
}

void forgetPage(gpointer pageId, GObject*) {
  payloadsByPage().erase(GPOINTER_TO_SIZE(pageId));
}

}  // namespace

void keepSharedPayloads(WebKitWebPage* page) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(&onPayloadMessage), nullptr);
  g_object_weak_ref(G_OBJECT(page), &forgetPage,
                    GSIZE_TO_POINTER(static_cast<gsize>(webkit_web_page_get_id(page))));
}

void installTakeFunction(JSCContext* context, WebKitWebPage* page) {
  const guint64 pageId = webkit_web_page_get_id(page);
  payloadsByPage().erase(pageId);
  JSCValue* function = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(&takePayload),
                                                       makeCallbackData<guint64>(pageId),
                                                       &freeCallbackData<guint64>, JSC_TYPE_VALUE);
  jsc_context_set_value(context, kTakePayloadFunction, function);
  g_object_unref(function);
}

}  // namespace odl::gtk
