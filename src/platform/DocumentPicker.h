#pragma once
// Documents handed between the application and the user or other applications: a picker
// that lets the user choose a file of given document types, and the document interaction
// that shows a file in a preview (its default application) or offers the applications
// that can open it. Typed services: platform().service<DocumentPicker>() and
// platform().service<DocumentInteraction>().

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace odl {

class DocumentPicker {
 public:
  virtual ~DocumentPicker() = default;
  // Presents an import picker for files of the document types (type identifiers such as
  // "public.data" or "com.adobe.pdf"). `completion` runs once on the main thread with the
  // chosen file's path, or nothing when the user cancelled.
  virtual void presentPicker(const std::vector<std::string>& documentTypes,
                             std::function<void(std::optional<std::string> path)> completion) = 0;
};

class DocumentInteraction {
 public:
  virtual ~DocumentInteraction() = default;
  // Shows the file at `path` (of type identifier `uti`) in a preview. False when it cannot.
  virtual bool presentPreview(const std::string& path, const std::string& uti) = 0;
  // Offers the applications that can open the file. False when there are none.
  virtual bool presentOpenInMenu(const std::string& path, const std::string& uti) = 0;
};

// The MIME types (patterns such as "image/*" allowed) of files of a document type
// identifier; empty for the types that take any file ("public.data", "public.item",
// "public.content") and for identifiers this table does not know.
std::vector<std::string> mimeTypesForDocumentType(const std::string& documentType);
// The type identifier of a MIME type; "public.data" when none is known.
std::string documentTypeForMimeType(const std::string& mimeType);

}  // namespace odl
