/*
 * Translates between document type identifiers and MIME types with one table searched in both
 * directions. Going from identifier to MIME types collects every matching row, while the way back
 * stops at the first, so the order of the rows is part of the behaviour.
 */
#include "platform/DocumentPicker.h"

#include <array>
#include <utility>

namespace odl {
namespace {

struct TypePair {
  const char* identifier;
  const char* mimeType;
};

// Common document types. An identifier may appear several times (one row per MIME
// type); the first row of a MIME type gives its identifier.
constexpr std::array kTypes{
    TypePair{"public.image", "image/*"},
    TypePair{"public.jpeg", "image/jpeg"},
    TypePair{"public.png", "image/png"},
    TypePair{"com.compuserve.gif", "image/gif"},
    TypePair{"public.heic", "image/heic"},
    TypePair{"public.movie", "video/*"},
    TypePair{"public.video", "video/*"},
    TypePair{"public.mpeg-4", "video/mp4"},
    TypePair{"com.apple.quicktime-movie", "video/quicktime"},
    TypePair{"public.audio", "audio/*"},
    TypePair{"public.mp3", "audio/mpeg"},
    TypePair{"com.adobe.pdf", "application/pdf"},
    TypePair{"public.plain-text", "text/plain"},
    TypePair{"public.text", "text/*"},
    TypePair{"public.html", "text/html"},
    TypePair{"public.comma-separated-values-text", "text/csv"},
    TypePair{"public.json", "application/json"},
    TypePair{"public.xml", "application/xml"},
    TypePair{"public.zip-archive", "application/zip"},
    TypePair{"org.openxmlformats.wordprocessingml.document",
             "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    TypePair{"org.openxmlformats.spreadsheetml.sheet",
             "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    TypePair{"com.microsoft.word.doc", "application/msword"},
    TypePair{"com.microsoft.excel.xls", "application/vnd.ms-excel"},
};

}  // namespace

// An empty result means there is no type to filter by, as for "public.data", which has no row.
// Identifiers are compared exactly, letter case included.
std::vector<std::string> mimeTypesForDocumentType(const std::string& documentType) {
  std::vector<std::string> types;
  for (const auto& pair : kTypes) {
    if (documentType == pair.identifier) types.emplace_back(pair.mimeType);
  }
  return types;
}

std::string documentTypeForMimeType(const std::string& mimeType) {
  for (const auto& pair : kTypes) {
    if (mimeType == pair.mimeType) return pair.identifier;
  }
  return "public.data";
}

}  // namespace odl
