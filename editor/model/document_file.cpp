// The .kx stream: six counters, then the maps of buses, lines, generators,
// loads and shunts, each a count and (key, object) pairs in map order.
#include "document_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "element_bus.h"
#include "element_ground.h"
#include "element_line.h"
#include "power_system.h"

namespace norvale {
namespace {

constexpr std::size_t kMaxElementsPerMap = 256;
constexpr std::uintmax_t kMaxDocumentBytes = 16u * 1024u * 1024u;

const char* ClassNameOfType(int type) {
  switch (type) {
    case kTypeBus: return "NVElementBus";
    case kTypeLine: return "NVElementLine";
    case kTypeGenerator: return "NVElementGenerator";
    case kTypeLoad: return "NVElementLoad";
    default: return "NVElementShunt";
  }
}

// A default-constructed element of the map's type.
std::unique_ptr<NVElement> CreateElementOfType(int type) {
  switch (type) {
    case kTypeBus: return std::make_unique<NVElementBus>();
    case kTypeLine: return std::make_unique<NVElementLine>();
    case kTypeGenerator: return std::make_unique<NVElementGenerator>();
    case kTypeLoad: return std::make_unique<NVElementLoad>();
    default: return std::make_unique<NVElementShunt>();
  }
}

// Content the stream carries well-formed but the editor cannot work with;
// the text says what it is.
class RefusedContent : public std::runtime_error {
 public:
  explicit RefusedContent(const std::string& what) : std::runtime_error(what) {}
};

// One map: count, then key and element per entry. The element must be of
// the map's class, carry the key in its number and not repeat a key; a bus
// number must fit the case file's four columns.
void ReadMap(ArchiveReader& ar, int type, ElementMap& map) {
  const std::size_t count = ar.ReadCount();
  if (count > kMaxElementsPerMap) throw ArchiveFormatError("map count");
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t key = ar.ReadWord();
    if (ar.ReadObjectClass() != ClassNameOfType(type)) throw ArchiveFormatError("class");
    std::unique_ptr<NVElement> element = CreateElementOfType(type);
    element->Load(ar);
    const std::uint32_t number = element->GetNumber();
    if (KeyOfNumber(number) != key || TypeOfNumber(number) != type) throw ArchiveFormatError("key");
    if (map.Contains(key)) throw ArchiveFormatError("duplicate key");
    if (type == kTypeBus && CaseBusNumber(number) > kLargestBusNumber)
      throw RefusedContent(std::string(kUnexpectedFileFormat) + "\nBus \"" + element->GetName() + "\" has the number " +
                           std::to_string(CaseBusNumber(number)) + "; bus numbers go up to " +
                           std::to_string(kLargestBusNumber) + ".");
    map.SetAt(key, std::move(element));
  }
}

}  // namespace

std::vector<std::uint8_t> WriteDocument(const PowerSystem& model) {
  ArchiveWriter ar;
  const ElementCounters& c = model.Counters();
  for (std::int32_t v : {c.busCounter, c.lineCounter, c.loadCounter, c.shuntCounter, c.genCounter,
                         c.elementCounter})
    ar.WriteInt(v);
  for (int type : PowerSystem::kMapOrder) {
    const ElementMap& map = *model.GetElementList(type);
    ar.WriteCount(map.GetCount());
    map.ForEach([&](std::uint16_t key, const std::unique_ptr<NVElement>& element) {
      ar.WriteWord(key);
      ar.BeginObject(element->ClassName());
      element->Store(ar);
    });
  }
  return ar.TakeBytes();
}

// Everything is read into fresh maps first; the model changes only when the
// whole stream was accepted.
bool ReadDocument(std::span<const std::uint8_t> bytes, PowerSystem& model, std::string& reason) {
  try {
    ArchiveReader ar(bytes);
    ElementCounters c;
    c.busCounter = ar.ReadInt();
    c.lineCounter = ar.ReadInt();
    c.loadCounter = ar.ReadInt();
    c.shuntCounter = ar.ReadInt();
    c.genCounter = ar.ReadInt();
    c.elementCounter = ar.ReadInt();
    ElementMap maps[5];
    for (int i = 0; i < 5; ++i) ReadMap(ar, PowerSystem::kMapOrder[i], maps[i]);
    model.ReplaceContent(c, maps);
    return true;
  } catch (const RefusedContent& refused) {
    reason = refused.what();
  } catch (const ArchiveFormatError&) {
    reason = kUnexpectedFileFormat;
  } catch (const std::bad_alloc&) {
    reason = kUnexpectedFileFormat;
  }
  return false;
}

namespace {
// Why a save failed: the document's file, then what went wrong with which file.
std::string SaveFailure(const std::string& path, const std::string& step, const std::string& file,
                        const std::string& cause) {
  return "Failed to save document " + path + ".\n" + step + " " + file + ": " + cause + ".";
}
}  // namespace

bool SaveDocumentFile(const std::string& path, const PowerSystem& model, std::string& reason) {
  const std::vector<std::uint8_t> bytes = WriteDocument(model);
  const std::string temporary = path + ".~saving";
  {
    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const char* step = "Cannot create";
    if (out) {
      step = "Cannot write";
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    if (out) out.close();
    if (!out) {
      const int error = errno;
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      reason = SaveFailure(path, step, temporary, error != 0 ? std::strerror(error) : "input/output error");
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    reason = SaveFailure(path, "Cannot replace", path, error.message());
    return false;
  }
  return true;
}

namespace {
// What a path that is no regular file leads to, for the refusal; empty for
// a regular file or one that is not there (the opening says so).
std::string NotADocument(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status target = fs::status(path, error);
  if (error || !fs::exists(target) || fs::is_regular_file(target)) return {};
  std::string kind = "not a regular file";
  switch (target.type()) {
    case fs::file_type::fifo: kind = "a named pipe"; break;
    case fs::file_type::character:
    case fs::file_type::block: kind = "a device"; break;
    case fs::file_type::socket: kind = "a socket"; break;
    case fs::file_type::directory: kind = "a folder"; break;
    default: break;
  }
  const bool linked = fs::is_symlink(fs::symlink_status(path, error));
  return path + (linked ? " is a link to " : " is ") + kind + ", not a document file.";
}
}  // namespace

// Only a regular file is read, a link being taken for what it leads to: a
// named pipe or a device would keep the reading waiting, or never end.
bool LoadDocumentFile(const std::string& path, PowerSystem& model, std::string& reason) {
  if (const std::string refusal = NotADocument(path); !refusal.empty()) {
    reason = "Failed to open document.\n" + refusal;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = "Failed to open document.";
    return false;
  }
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (bytes.size() > kMaxDocumentBytes) {
      reason = kUnexpectedFileFormat;
      return false;
    }
  }
  if (in.bad()) {
    reason = "Failed to open document.";
    return false;
  }
  return ReadDocument(bytes, model, reason);
}

}  // namespace norvale
