/*
 * Stores, finds and deletes secrets without blocking the caller. Each operation builds the same
 * two-attribute table, starts a libsecret call and moves the caller's callback to the heap. The
 * completion takes the callback back, finishes the call and passes on the outcome, with an error
 * turned into text.
 */
#include "platform/gtk/GtkSecretStore.h"

#include <libsecret/secret.h>

#include <memory>

#include "platform/gtk/CallbackData.h"

namespace odl::gtk {
namespace {

// Static because the asynchronous calls still use the schema after they return. With
// SECRET_SCHEMA_NONE its name takes part in matching, so changing the name would leave secrets
// already stored unfound.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"org.ondrel.ApplicationSecret",
                                       SECRET_SCHEMA_NONE,
                                       {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// The attribute table of one secret. It owns copies of its strings: libsecret keeps the
// table after the call returns.
GHashTable* attributes(const std::string& application, const std::string& key) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("application"), g_strdup(application.c_str()));
  g_hash_table_insert(table, g_strdup("key"), g_strdup(key.c_str()));
  return table;
}

// Frees the error and returns its message; nothing means that no error was reported.
std::optional<std::string> takeError(GError* error) {
  if (!error) return std::nullopt;
  std::string message = error->message ? error->message : "unknown error";
  g_error_free(error);
  return message;
}

}  // namespace

// The attributes identify the item, so storing under an existing key replaces its secret; the
// label is only for display.
void GtkSecretStore::store(const std::string& key, const std::string& label,
                           const std::string& secret, Done done) {
  GHashTable* table = attributes(application_, key);
  secret_password_storev(
      schema(), table, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Ownership returns to this local, so the callback is freed when the lambda ends, even if
        // it is empty and not called.
        const auto done = takeCallbackData<Done>(data);
        GError* error = nullptr;
        secret_password_store_finish(result, &error);
        if (*done) (*done)(takeError(error));
      },
      makeCallbackData<Done>(std::move(done)));
  g_hash_table_unref(table);
}

void GtkSecretStore::lookup(const std::string& key, Found found) {
  GHashTable* table = attributes(application_, key);
  secret_password_lookupv(
      schema(), table, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        const auto found = takeCallbackData<Found>(data);
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_finish(result, &error);
        // The caller can get a value without an error, neither when nothing matches, or only a
        // message when the lookup failed.
        std::optional<std::string> value;
        if (secret) value = std::string(secret);
        secret_password_free(secret);
        if (*found) (*found)(std::move(value), takeError(error));
      },
      makeCallbackData<Found>(std::move(found)));
  g_hash_table_unref(table);
}

void GtkSecretStore::remove(const std::string& key, Done done) {
  GHashTable* table = attributes(application_, key);
  secret_password_clearv(
      schema(), table, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        const auto done = takeCallbackData<Done>(data);
        GError* error = nullptr;
        // Finding nothing to delete returns FALSE without setting an error, so an unknown key is
        // reported as success too.
        secret_password_clear_finish(result, &error);
        if (*done) (*done)(takeError(error));
      },
      makeCallbackData<Done>(std::move(done)));
  g_hash_table_unref(table);
}

}  // namespace odl::gtk
