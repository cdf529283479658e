/*
 * Makes notification attachments by checking a file and copying it into the centre's own folder,
 * and converts them to and from stored values. A new attachment passes through its options, URL,
 * type, size and first bytes in turn, and the copy is made last, so a rejected file leaves nothing
 * behind. The media tables decide which types are known and how large each kind may be. Creation
 * and removal share one folder layout, Attachments/UUID/name, and must change together.
 */
#include "platform/usernotifications/UNNotificationAttachment.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/UUID.h"
#include "platform/usernotifications/UNError.h"

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace un {
namespace {

enum class MediaKind { Image, Audio, Video };

// One supported type. A type with a single extension has nullptr in the second slot, so code that
// walks the extensions must skip nulls. An empty magic means the contents are not checked.
struct MediaType {
  const char* uti;
  std::array<const char*, 2> extensions;
  MediaKind kind;
  std::string_view magic;  // the file's first bytes, checked for images
};

using namespace std::string_view_literals;

// Extensions must be lower case here, because the lookup lowers the file's extension and then
// compares exactly. The array size is part of the type and has to grow with a new entry.
constexpr std::array<MediaType, 11> kMediaTypes{{
    {"public.jpeg", {"jpg", "jpeg"}, MediaKind::Image, "\xFF\xD8\xFF"sv},
    {"public.png", {"png", nullptr}, MediaKind::Image, "\x89PNG"sv},
    {"com.compuserve.gif", {"gif", nullptr}, MediaKind::Image, "GIF8"sv},
    {"public.aiff-audio", {"aif", "aiff"}, MediaKind::Audio, ""sv},
    {"com.microsoft.waveform-audio", {"wav", "wave"}, MediaKind::Audio, ""sv},
    {"public.mp3", {"mp3", nullptr}, MediaKind::Audio, ""sv},
    {"public.mpeg-4-audio", {"m4a", nullptr}, MediaKind::Audio, ""sv},
    {"public.mpeg", {"mpg", "mpeg"}, MediaKind::Video, ""sv},
    {"public.mpeg-2-video", {"m2v", nullptr}, MediaKind::Video, ""sv},
    {"public.mpeg-4", {"mp4", "m4v"}, MediaKind::Video, ""sv},
    {"public.avi", {"avi", nullptr}, MediaKind::Video, ""sv},
}};

struct SizeLimit {
  MediaKind kind;
  std::uint64_t bytes;
};

constexpr std::array<SizeLimit, 3> kSizeLimits{{
    {MediaKind::Image, 10'000'000},
    {MediaKind::Audio, 5'000'000},
    {MediaKind::Video, 50'000'000},
}};

// The hint must equal the identifier exactly, including case. The pointer refers to the static
// table, so it stays valid for the whole run.
const MediaType* typeForHint(const std::string& hint) {
  for (const auto& t : kMediaTypes) {
    if (hint == t.uti) return &t;
  }
  return nullptr;
}

const MediaType* typeForExtension(std::string ext) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& t : kMediaTypes) {
    for (const char* e : t.extensions) {
      if (e != nullptr && ext == e) return &t;
    }
  }
  return nullptr;
}

std::uint64_t limitFor(MediaKind kind) {
  for (const auto& l : kSizeLimits) {
    if (l.kind == kind) return l.bytes;
  }
  // A kind without an entry gets a limit of 0, so every file of that kind is refused as too large.
  return 0;
}


// Returns nothing when the options are acceptable. Each key may be absent, but one that is present
// must have the right kind, and a rectangle needs all four numbers. Unknown keys are ignored.
std::optional<ns::Error> checkOptions(const ns::Value& options) {
  if (!options.is_object()) return makeUNError(UNErrorCodeAttachmentUnrecognizedType, "Attachment options must be a dictionary.");
  const ns::Value* hint = ns::member(options, UNNotificationAttachmentOptionsTypeHintKey);
  const ns::Value* hidden = ns::member(options, UNNotificationAttachmentOptionsThumbnailHiddenKey);
  const ns::Value* rect = ns::member(options, UNNotificationAttachmentOptionsThumbnailClippingRectKey);
  const ns::Value* time = ns::member(options, UNNotificationAttachmentOptionsThumbnailTimeKey);
  bool rectOk = rect == nullptr || (rect->is_object() && ns::readNumber(*rect, "X") && ns::readNumber(*rect, "Y") &&
                                    ns::readNumber(*rect, "Width") && ns::readNumber(*rect, "Height"));
  bool ok = (hint == nullptr || hint->is_string()) && (hidden == nullptr || hidden->is_boolean()) && rectOk &&
            (time == nullptr || time->is_number());
  if (ok) return std::nullopt;
  return makeUNError(UNErrorCodeAttachmentUnrecognizedType, "Attachment options hold a value of the wrong kind.");
}

}  // namespace

std::optional<std::filesystem::path> filePathFromURL(const std::string& url) {
  constexpr std::string_view kFileScheme = "file://";
  if (url.rfind(kFileScheme, 0) == 0) {
    std::string rest = url.substr(kFileScheme.size());
    if (rest.empty() || rest.front() != '/') return std::nullopt;  // file://host/... is not local
    auto decoded = ns::percent::decode(rest);
    if (!decoded) return std::nullopt;
    return std::filesystem::path(*decoded);
  }
  if (!url.empty() && url.front() == '/') return std::filesystem::path(url);
  return std::nullopt;
}

bool removeAttachmentCopy(const std::string& url) {
  auto path = filePathFromURL(url);
  if (!path) return false;
  // Both paths are normalised before they are compared, so ".." parts are resolved first:
  // Attachments/x/../../other.txt has a different grandparent and is refused. Only a file exactly
  // two levels below the root passes.
  const std::filesystem::path root = ns::Device::path("Notifications/Attachments").lexically_normal();
  const std::filesystem::path copy = path->lexically_normal();
  if (copy.parent_path().parent_path() != root) return false;
  std::error_code ec;
  // Removing a file that is already missing sets no error, so a repeated call also returns true.
  // The result of removing the folder is ignored, since the copy itself is gone by then.
  std::filesystem::remove(copy, ec);
  if (ec) return false;
  std::filesystem::remove(copy.parent_path(), ec);  // only when empty
  return true;
}

ns::Value rectDictionaryRepresentation(double x, double y, double width, double height) {
  return ns::Value{{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}};
}

ns::Result<UNNotificationAttachment> UNNotificationAttachment::attachmentWithIdentifier(std::string identifier,
                                                                                         const std::string& url,
                                                                                         const ns::Value& options) {
  if (auto bad = checkOptions(options)) return *bad;
  auto path = filePathFromURL(url);
  if (!path) return makeUNError(UNErrorCodeAttachmentInvalidURL, "Invalid attachment file URL");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) {
    return makeUNError(UNErrorCodeAttachmentInvalidURL, "Invalid attachment file URL");
  }
  std::ifstream in(*path, std::ios::binary);
  if (!in) return makeUNError(UNErrorCodeAttachmentMoveIntoDataStoreFailed, "Unable to read the attachment file");

  const MediaType* type = nullptr;
  // A given hint decides alone: if it is unknown the attachment is refused, even when the
  // extension would have been recognised.
  if (auto hint = ns::readString(options, UNNotificationAttachmentOptionsTypeHintKey)) {
    type = typeForHint(*hint);
  } else {
    // The extension comes with its dot, so ".PNG" is cut to "PNG". An empty extension starts at 0,
    // because substr(1) on an empty string throws.
    type = typeForExtension(path->extension().string().substr(path->extension().empty() ? 0 : 1));
  }
  if (type == nullptr) return makeUNError(UNErrorCodeAttachmentUnrecognizedType, "Unrecognized attachment file type");

  std::uint64_t size = std::filesystem::file_size(*path, ec);
  // The limit itself is allowed: an image of 10,000,000 bytes passes and one of 10,000,001 does
  // not. The error code is tested first because size is meaningless when the query failed.
  if (ec || size == 0 || size > limitFor(type->kind)) {
    return makeUNError(UNErrorCodeAttachmentInvalidFileSize, "Invalid attachment file size");
  }
  if (!type->magic.empty()) {
    // The buffer starts as zero bytes, so a file shorter than the signature leaves a remainder
    // that cannot match.
    std::string head(type->magic.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (head != type->magic) return makeUNError(UNErrorCodeAttachmentUnrecognizedType, "Unrecognized attachment file type");
  }

  // A fresh UUID folder for each copy lets two attachments with the same file name coexist while
  // the name is kept. removeAttachmentCopy relies on this depth.
  std::filesystem::path copy =
      ns::Device::path("Notifications/Attachments") / ns::UUID().uuidString() / path->filename();
  std::filesystem::create_directories(copy.parent_path(), ec);
  if (ec || !std::filesystem::copy_file(*path, copy, ec) || ec) {
    return makeUNError(UNErrorCodeAttachmentMoveIntoDataStoreFailed, "Unable to copy the attachment into the data store");
  }

  UNNotificationAttachment a;
  a.identifier_ = identifier.empty() ? ns::UUID().uuidString() : std::move(identifier);
  a.url_ = "file://" + copy.string();
  a.type_ = type->uti;
  a.options_ = options;
  a.size_ = size;
  return a;
}

ns::Value UNNotificationAttachment::toValue() const {
  return ns::Value{{"identifier", identifier_}, {"url", url_}, {"type", type_}, {"options", options_}, {"size", size_}};
}

// Only the identifier and URL are required; other missing fields get defaults. The file is not
// looked at, so a restored attachment may refer to a copy that no longer exists.
std::optional<UNNotificationAttachment> UNNotificationAttachment::fromValue(const ns::Value& v) {
  auto id = ns::readString(v, "identifier");
  auto url = ns::readString(v, "url");
  if (!id || !url) return std::nullopt;
  UNNotificationAttachment a;
  a.identifier_ = *id;
  a.url_ = *url;
  a.type_ = ns::readString(v, "type").value_or("");
  if (const ns::Value* o = ns::readObject(v, "options")) a.options_ = *o;
  a.size_ = ns::saturatingUInt64(ns::readNumber(v, "size").value_or(0));
  return a;
}

}  // namespace un
