/*
 * Serves one slice of a shared file as a GObject input stream. The factory creates the object and
 * then fills in the file and the bounds; from there GIO calls the read function, which moves the
 * offset towards the end. The file is a C++ member inside a GObject, so init and finalize
 * construct and destroy it by hand.
 */
#include "platform/gtk/GtkFileInputStream.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

G_BEGIN_DECLS
#define ODL_TYPE_FILE_INPUT_STREAM (odl_file_input_stream_get_type())
G_DECLARE_FINAL_TYPE(OdlFileInputStream, odl_file_input_stream, ODL, FILE_INPUT_STREAM,
                     GInputStream)
G_END_DECLS

struct _OdlFileInputStream {
  // Must stay the first member, since GObject casts between the instance and its parent.
  GInputStream parent;
  std::shared_ptr<const odl::ReadableFile> file;  // built in init, destroyed at finalize
  guint64 offset;
  guint64 end;  // the slice ends before this offset
};

G_DEFINE_TYPE(OdlFileInputStream, odl_file_input_stream, G_TYPE_INPUT_STREAM)

namespace {

gssize readPiece(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                 GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  auto* self = ODL_FILE_INPUT_STREAM(stream);
  // Zero tells GIO that the stream has ended.
  if (!self->file || self->offset >= self->end) return 0;
  // At offset 90 with end 100, a request for 4096 bytes is cut to 10.
  count = static_cast<gsize>(std::min<guint64>(count, self->end - self->offset));
  const auto read = self->file->readAt(self->offset, static_cast<std::uint8_t*>(buffer), count);
  if (read < 0) {
    // Saved at once, before another call can change errno.
    const int code = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
    return -1;
  }
  self->offset += static_cast<guint64>(read);
  return read;
}

// Closing releases nothing; the file reference is dropped at finalize.
gboolean closeStream(GInputStream*, GCancellable*, GError**) {
  return TRUE;
}

void finalizeStream(GObject* object) {
  auto* self = ODL_FILE_INPUT_STREAM(object);
  // GObject frees the memory without running C++ destructors, and the parent's finalize must come
  // last.
  std::destroy_at(&self->file);
  G_OBJECT_CLASS(odl_file_input_stream_parent_class)->finalize(object);
}

}  // namespace

static void odl_file_input_stream_class_init(OdlFileInputStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalizeStream;
  G_INPUT_STREAM_CLASS(klass)->read_fn = readPiece;
  G_INPUT_STREAM_CLASS(klass)->close_fn = closeStream;
}

static void odl_file_input_stream_init(OdlFileInputStream* self) {
  // GObject hands out zeroed memory: the C++ member is constructed in place.
  ::new (static_cast<void*>(&self->file)) std::shared_ptr<const odl::ReadableFile>();
  self->offset = 0;
  self->end = 0;
}

namespace odl::gtk {

GInputStream* newFileInputStream(std::shared_ptr<const ReadableFile> file, ByteSlice slice) {
  auto* stream = ODL_FILE_INPUT_STREAM(g_object_new(ODL_TYPE_FILE_INPUT_STREAM, nullptr));
  stream->file = std::move(file);
  stream->offset = slice.first;
  // First 100 and length 50 give end 150, so byte 149 is the last one read.
  stream->end = slice.first + slice.length;
  return G_INPUT_STREAM(stream);
}

}  // namespace odl::gtk
