// The .kx document: exact bytes of small documents, stable round trips, and
// refusal of every malformed or truncated stream with the model untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "model/document_file.h"
#include "model/element_bus.h"
#include "model/element_ground.h"
#include "model/element_line.h"
#include "platform/archive.h"
#include "test_support.h"

namespace norvale {
namespace {

using testing::ModelFixture;
using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector rather than an error, which the size check in
// the golden-bytes test turns into a failure.
Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(EDITOR_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Two buses joined by a line, a generator, a load and a shunt.
void BuildNetwork(ModelFixture& f) {
  // The two buses come first, so that the elements after them find a bar to attach to. The order
  // also decides which of a fixture's preset numbers each element receives.
  f.Place(kTypeBus, {100, 100});
  f.Place(kTypeBus, {300, 100});
  f.DrawLine({{105, 110}, {200, 160}, {296, 120}});
  f.Place(kTypeGenerator, {103, 125});
  f.Place(kTypeLoad, {303, 130});
  f.Place(kTypeShunt, {97, 135});
}

// The needle may lie anywhere, so a match says nothing about its position. Use needles long enough
// not to turn up by chance.
bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The 34 bytes are six 32-bit counters, 24 bytes, followed by five word-sized map counts, 10
// bytes.
TEST(DocumentFileTest, EmptyDocumentIs34ZeroBytes) {
  ModelFixture f;
  EXPECT_EQ(WriteDocument(*f.model), Bytes(34, 0));
}

TEST(DocumentFileTest, OneBusMatchesTheGoldenBytes) {
  // The list supplies the serial numbers for new elements. Without a fixed one the bus would not
  // be sure to have the number stored in the fixture file.
  ModelFixture f({1234});
  f.Place(kTypeBus, {100, 100});
  const Bytes golden = ReadFixture("one_bus.kx");
  // This stops the test at once if the fixture file is missing or has another length.
  ASSERT_EQ(golden.size(), 274u);
  EXPECT_EQ(WriteDocument(*f.model), golden);

  ModelFixture loaded;
  std::string reason;
  ASSERT_TRUE(ReadDocument(golden, *loaded.model, reason)) << reason;
  // The serial number 1234 shifted up by 8 bits plus the bus type 1 gives 0x4D201, the number
  // under which the loaded bus must be found.
  auto* bus = static_cast<NVElementBus*>(loaded.model->Lookup((1234u << 8) | 1u));
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(bus->GetOwner(), loaded.model.get());
  EXPECT_EQ(bus->GetName(), "Bus1");
  EXPECT_EQ(bus->GetBounds(), (Rect{98, 100, 102, 140}));
  EXPECT_EQ(bus->GetLabel(1).GetText(), "V=1.0@0.0");
  EXPECT_EQ(bus->Data()[bus_data::baseKv], 100.0);
  EXPECT_EQ(loaded.model->Counters().busCounter, 1);
  EXPECT_EQ(loaded.model->Counters().elementCounter, 1);
  // The counters are restored along with the elements; if they started at zero again, this bus
  // would become a second Bus1.
  EXPECT_EQ(loaded.Place(kTypeBus, {200, 100})->GetName(), "Bus2") << "names continue";
}

TEST(DocumentFileTest, LaterObjectsOfAClassReferToItsRecord) {
  ModelFixture f({1, 2, 3, 4});
  f.Place(kTypeBus, {100, 100});
  f.Place(kTypeBus, {300, 100});
  f.DrawLine({{500, 500}});
  // Cancelling ends the first drawing, so that the next point starts a second line instead of
  // adding a node to this one.
  f.model->CancelOperation();
  f.DrawLine({{600, 600}});
  const Bytes bytes = WriteDocument(*f.model);
  // The keys are taken in the map's own order, not in the order of placing. The class record goes
  // with whichever element is written first.
  const auto busKeys = f.model->GetElementList(kTypeBus)->Keys();
  const auto lineKeys = f.model->GetElementList(kTypeLine)->Keys();
  // A map entry starts with its key, followed directly by the object tag, both low byte first.
  // Searching for the two together ties a tag to its element without fixed offsets. For the key
  // 0x0101 and the tag 0x8001 the bytes are 01 01 01 80.
  const auto tagAfter = [](std::uint16_t key, std::uint16_t tag) {
    return Bytes{static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                 static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8)};
  };
  EXPECT_TRUE(Contains(bytes, tagAfter(busKeys[0], 0xFFFF)));
  EXPECT_TRUE(Contains(bytes, tagAfter(busKeys[1], 0x8001))) << "class record 1, first bus 2";
  EXPECT_TRUE(Contains(bytes, tagAfter(lineKeys[0], 0xFFFF)));
  EXPECT_TRUE(Contains(bytes, tagAfter(lineKeys[1], 0x8004))) << "the line's class record took index 4";
}

// Reading reverses the order inside a bucket, so a saved document comes
// back byte for byte after two loads and saves.
TEST(DocumentFileTest, LoadSaveLoadSaveIsStable) {
  // Buses 0x0101 and 0x1201 share bucket 16, as do loads 0x2302 and 0x3402.
  ModelFixture f({1, 18, 40, 41, 0x23, 50, 0x34, 60, 61});
  // This uses up the serial numbers 1 and 18 for the buses, 40 for the line, 41 for the generator,
  // 0x23 for the first load and 50 for the shunt. The next load gets 0x34 and so lands in the
  // first load's bucket.
  BuildNetwork(f);
  f.Place(kTypeLoad, {600, 100});
  f.Place(kTypeLoad, {700, 100});
  f.Place(kTypeShunt, {800, 100});
  auto* line = static_cast<NVElementLine*>(f.model->Lookup(f.Numbers(kTypeLine)[0]));
  auto& d = line->Data();
  d[line_data::resistance] = 0.01;
  d[line_data::pFrom] = 12.5;
  // The losses are set to values other than zero so that the zeros found after loading prove they
  // were left out of the file.
  d[line_data::pLoss] = 0.3;
  d[line_data::qLoss] = -0.1;
  line->UpdateResults();
  NVElement* bus = f.model->Lookup(f.Numbers(kTypeBus)[0]);
  // The three added characters take two or three bytes each in UTF-8 but one byte each in the
  // file: B0, E9 and 80.
  bus->SetName("Bus\u00B0\u00E9\u20AC");
  bus->UpdateResults();
  testing::RecordingContext dc;
  f.model->Draw(dc);  // labels measured before saving
  const Bytes first = WriteDocument(*f.model);
  EXPECT_TRUE(Contains(first, {'B', 'u', 's', 0xB0, 0xE9, 0x80})) << "single-byte code page";
  EXPECT_TRUE(Contains(first, {'V', '=', '1', '@', '0', 0xB0}));

  ModelFixture second;
  std::string reason;
  ASSERT_TRUE(ReadDocument(first, *second.model, reason)) << reason;
  const Bytes again = WriteDocument(*second.model);
  // One load turns the order in the shared buckets around, so the bytes differ while the size
  // stays equal. The second load turns it back. Without two keys in one bucket this comparison
  // would fail, as both saves would be alike.
  EXPECT_NE(again, first) << "the shared buckets come back reversed";
  EXPECT_EQ(again.size(), first.size());
  ModelFixture third;
  ASSERT_TRUE(ReadDocument(again, *third.model, reason)) << reason;
  EXPECT_EQ(WriteDocument(*third.model), first);
  EXPECT_EQ(testing::CheckConnectionInvariant(*third.model), "");
  auto* loadedLine = static_cast<NVElementLine*>(third.model->Lookup(line->GetNumber()));
  ASSERT_NE(loadedLine, nullptr);
  EXPECT_EQ(loadedLine->Data()[line_data::pFrom], 12.5);
  EXPECT_EQ(loadedLine->Data()[line_data::pLoss], 0.0) << "losses are not stored";
  EXPECT_EQ(loadedLine->Data()[line_data::qLoss], 0.0);
  EXPECT_EQ(loadedLine->Polyline().Nodes(), line->Polyline().Nodes());
  EXPECT_EQ(third.model->Lookup(bus->GetNumber())->GetName(), "Bus\u00B0\u00E9\u20AC");
  EXPECT_EQ(third.model->Counters(), f.model->Counters());
}

TEST(DocumentFileTest, SelectionIsNotRestored) {
  ModelFixture f;
  NVElement* bus = f.Place(kTypeBus, {100, 100});
  testing::RecordingContext dc;
  // Labels are measured while drawing, so this must come before a label is picked by its position.
  f.model->Draw(dc);
  f.model->SelectAt({90, 90});  // the name label
  ASSERT_EQ(bus->GetSelectedLabel(), 0);
  NVElement* gen = f.Place(kTypeGenerator, {300, 300});
  // The bus has a selected label and the generator is selected as a whole, so both kinds of
  // selection are present when the document is written.
  gen->Select(true);
  const Bytes bytes = WriteDocument(*f.model);
  ModelFixture loaded;
  std::string reason;
  ASSERT_TRUE(ReadDocument(bytes, *loaded.model, reason));
  NVElement* lb = loaded.model->Lookup(bus->GetNumber());
  EXPECT_EQ(lb->GetSelectedLabel(), -1);
  EXPECT_FALSE(lb->GetLabel(0).IsSelected());
  EXPECT_FALSE(loaded.model->Lookup(gen->GetNumber())->IsSelected());
}

TEST(DocumentFileTest, ReadingReversesTheOrderInsideABucket) {
  // r = 1 and r = 18 give keys 0x0101 and 0x1201, both in bucket 16.
  ModelFixture f({1, 18});
  f.Place(kTypeBus, {100, 100});
  f.Place(kTypeBus, {200, 100});
  const auto written = f.model->GetElementList(kTypeBus)->Keys();
  // The key placed last comes first within the bucket. Reading therefore inserts 0x1201 before
  // 0x0101, and 0x0101 ends up in front.
  ASSERT_EQ(written, (std::vector<std::uint16_t>{0x1201, 0x0101}));
  ModelFixture loaded;
  std::string reason;
  ASSERT_TRUE(ReadDocument(WriteDocument(*f.model), *loaded.model, reason));
  EXPECT_EQ(loaded.model->GetElementList(kTypeBus)->Keys(), (std::vector<std::uint16_t>{0x0101, 0x1201}));
}

// ---------------------------------------------------------------- refusals

// Reading must fail with the standard text and leave the model as it was.
void ExpectRefused(const Bytes& bytes, const std::string& what) {
  // The model starts with a bus of its own, so that a reader which cleared or partly filled it
  // before failing would be noticed. An empty model could hide the clearing.
  ModelFixture f({4321});
  f.Place(kTypeBus, {50, 50});
  const Bytes before = WriteDocument(*f.model);
  std::string reason;
  EXPECT_FALSE(ReadDocument(bytes, *f.model, reason)) << what;
  EXPECT_EQ(reason, "Unexpected file format.") << what;
  EXPECT_EQ(WriteDocument(*f.model), before) << what << ": model changed";
}

TEST(DocumentFileTest, EveryTruncationIsRefused) {
  ModelFixture f;
  BuildNetwork(f);
  const Bytes whole = WriteDocument(*f.model);
  // The lengths run from 0, an empty file, to one byte short of the whole. The full length is left
  // out because it is a valid document.
  for (std::size_t n = 0; n < whole.size(); ++n)
    ExpectRefused(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)),
                  "first " + std::to_string(n) + " bytes");
  for (const char* name : {"one_bus.kx"}) {
    const Bytes golden = ReadFixture(name);
    for (std::size_t n = 0; n < golden.size(); ++n)
      ExpectRefused(Bytes(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(n)), name);
  }
}

// Byte patches of the one-bus document (offsets from its layout).
TEST(DocumentFileTest, MalformedBytesAreRefused) {
  // The offsets follow the layout: counters to 23, map count at 24, key at 26, object tag at 28,
  // schema at 30, name length at 32 and the 12 letters of NVElementBus from 34 to 45. The patch at
  // 45 changes its last letter.
  struct Case { const char* what; std::size_t offset; Bytes patch; };
  const Case cases[] = {
      {"map count 257", 24, {0x01, 0x01}},
      {"map count in 32 bits", 24, {0xFF, 0xFF}},
      {"key differs from the number", 26, {0x02, 0xD2}},
      {"back-reference tag", 28, {0x01, 0x00}},
      {"big back-reference tag", 28, {0xFF, 0x7F}},
      {"class index without a record", 28, {0x01, 0x80}},
      {"schema 1", 30, {0x01, 0x00}},
      {"empty class name", 32, {0x00, 0x00}},
      {"unknown class", 45, {'x'}},
      {"class name longer than the data", 32, {0xFF, 0x7F}},
      {"name longer than the data", 0x42, {0xFE}},
      {"three label flags", 0x82, {0x03, 0x00}},
      {"one label flag", 0x82, {0x01, 0x00}},
      {"connection count beyond the data", 0x86, {0xFE, 0xFF}},
      {"label text beyond the data", 0x100, {0xFE}},
  };
  const Bytes golden = ReadFixture("one_bus.kx");
  for (const Case& c : cases) {
    // Each case patches its own copy, so that the faults don't add up. A patch overwrites bytes in
    // place and leaves the length as it was.
    Bytes bytes = golden;
    std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    ExpectRefused(bytes, c.what);
  }
}

// Streams assembled entry by entry: an element of some class in some map.
struct Entry {
  int map;  // index in the fixed order: buses, lines, generators, loads, shunts
  // The key and the class name are given apart from the element, so that an entry can contradict
  // the number and the type of what it stores.
  std::uint16_t key;
  std::string className;
  const NVElement* element;
};

// Builds a document without going through a model, which would not produce such contradictions.
// The entries are only pointed to here, and their elements must live until the call returns.
Bytes Stream(const std::vector<Entry>& entries) {
  ArchiveWriter ar;
  // These are the six counters at the head of the document; their values don't matter to these
  // tests.
  for (int i = 0; i < 6; ++i) ar.WriteInt(0);
  for (int map = 0; map < 5; ++map) {
    // The entries of a map are gathered first because their count stands ahead of them in the
    // stream. Within a map they keep the order of the list, and duplicates are kept too.
    std::vector<const Entry*> in;
    for (const Entry& e : entries)
      if (e.map == map) in.push_back(&e);
    ar.WriteCount(in.size());
    for (const Entry* e : in) {
      ar.WriteWord(e->key);
      // The writer itself decides between a new class record and a reference to an earlier one, as
      // the record is shared across the whole stream.
      ar.BeginObject(e->className);
      e->element->Store(ar);
    }
  }
  return ar.TakeBytes();
}

TEST(DocumentFileTest, MalformedStreamsAreRefused) {
  NVElementBus bus;
  bus.SetNumber(0x0501);
  NVElementBus loadNumberedBus;
  // This is a bus object with the type byte 2 of a load. Its key agrees with its number, so what
  // remains wrong is the type byte for the bus map.
  loadNumberedBus.SetNumber(0x0502);
  NVElementLine noNodes;
  noNodes.SetNumber(0x0705);
  NVElementLine oneNode;
  oneNode.SetNumber(0x0805);
  oneNode.Polyline().SetNode({1, 2}, 0);
  NVElementLoad load;
  load.SetNumber(0x0902);

  // The accepted case shows that a stream assembled this way can be read at all. Without it, the
  // refusals could stem from a mistake in the helper instead of the fault under test.
  struct Case { const char* what; std::vector<Entry> entries; bool accepted; };
  const Case cases[] = {
      {"valid bus, line and load", {{0, 0x0501, "NVElementBus", &bus}, {1, 0x0805, "NVElementLine", &oneNode},
                                    {3, 0x0902, "NVElementLoad", &load}}, true},
      {"duplicate key", {{0, 0x0501, "NVElementBus", &bus}, {0, 0x0501, "NVElementBus", &bus}}, false},
      {"type byte of another map", {{0, 0x0502, "NVElementBus", &loadNumberedBus}}, false},
      {"bus in the line map", {{1, 0x0501, "NVElementBus", &bus}}, false},
      {"load class in the bus map", {{0, 0x0902, "NVElementLoad", &load}}, false},
      {"line without nodes", {{1, 0x0705, "NVElementLine", &noNodes}}, false},
      {"unknown class", {{0, 0x0501, "NVElementTransformer", &bus}}, false},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Stream(c.entries);
    if (c.accepted) {
      ModelFixture f;
      std::string reason;
      EXPECT_TRUE(ReadDocument(bytes, *f.model, reason)) << c.what;
    } else {
      ExpectRefused(bytes, c.what);
    }
  }
}

// The case file gives a bus number four columns: a document with a larger
// one is refused with a reason naming the bus, and the model is kept.
TEST(DocumentFileTest, BusNumbersAboveFourDigitsAreRefused) {
  struct Case { std::uint32_t busNumber; const char* reason; };
  const Case cases[] = {
      {9999, nullptr},
      {10000, "Unexpected file format.\nBus \"Bus7\" has the number 10000; bus numbers go up to 9999."},
      {0xFFFFFF, "Unexpected file format.\nBus \"Bus7\" has the number 16777215; bus numbers go up to 9999."},
  };
  for (const Case& c : cases) {
    NVElementBus bus;
    // The serial number 0xFFFFFF is the largest that fits above the type byte in 32 bits.
    bus.SetNumber((c.busNumber << 8) | kTypeBus);
    bus.SetName("Bus7");
    // A key has just 16 bits and can't show that a serial number is too large: 10000 with its type
    // byte needs 22. The reader has to judge by the full number stored in the element.
    const Bytes bytes = Stream({{0, KeyOfNumber(bus.GetNumber()), "NVElementBus", &bus}});
    ModelFixture f({4321});
    f.Place(kTypeBus, {50, 50});
    const Bytes before = WriteDocument(*f.model);
    std::string reason;
    EXPECT_EQ(ReadDocument(bytes, *f.model, reason), c.reason == nullptr) << c.busNumber;
    // For 9999 the document is accepted and replaces the model, so there is no reason or old
    // content left to compare.
    if (!c.reason) continue;
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(WriteDocument(*f.model), before) << c.busNumber << ": model changed";
  }
}

TEST(DocumentFileTest, ReferencesToMissingElementsAreDropped) {
  ModelFixture f;
  auto* bus = static_cast<NVElementBus*>(f.Place(kTypeBus, {100, 100}));
  NVElement* line = f.DrawLine({{105, 110}, {300, 300}});
  NVElement* gen = f.Place(kTypeGenerator, {103, 130});
  // The bus is written with both references in its list. This makes sure they exist, since
  // otherwise their absence after loading would prove nothing.
  ASSERT_EQ(bus->GetConnections().size(), 2u);
  // The bus without its line and generator, the line without its bus.
  const Bytes bytes = Stream({{0, KeyOfNumber(bus->GetNumber()), "NVElementBus", bus},
                              {2, KeyOfNumber(gen->GetNumber()), "NVElementGenerator", gen}});
  ModelFixture loaded;
  std::string reason;
  ASSERT_TRUE(ReadDocument(bytes, *loaded.model, reason));
  auto* loadedBus = static_cast<NVElementBus*>(loaded.model->Lookup(bus->GetNumber()));
  // The reference to the generator survives because the generator is in the stream, although its
  // map comes after that of the buses. So references can't be judged until all maps have been
  // read.
  EXPECT_EQ(loadedBus->GetConnections(), (std::vector<std::uint32_t>{gen->GetNumber()}));
  const Bytes lineOnly = Stream({{1, KeyOfNumber(line->GetNumber()), "NVElementLine", line}});
  ASSERT_TRUE(ReadDocument(lineOnly, *loaded.model, reason));
  EXPECT_EQ(loaded.model->Lookup(line->GetNumber())->GetEndIds(), std::make_pair(0u, 0u));
  EXPECT_EQ(loaded.model->Lookup(bus->GetNumber()), nullptr) << "the previous content is replaced";
}

// ---------------------------------------------------------------- files

class DocumentFileOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folder. Removing it first clears what an aborted run may have left under the same name.
    dir = std::filesystem::temp_directory_path() /
          ("norvale-doc-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  // Links in the folder are removed themselves and not followed, so the targets outside, such as
  // the device, are left alone.
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(DocumentFileOnDiskTest, SaveAndOpen) {
  ModelFixture f;
  BuildNetwork(f);
  const std::string path = (dir / "network.kx").string();
  std::string reason;
  ASSERT_TRUE(SaveDocumentFile(path, *f.model, reason)) << reason;
  // Saving goes through a temporary file beside the document, which must be gone once the save has
  // succeeded.
  EXPECT_FALSE(std::filesystem::exists(path + ".~saving"));
  ModelFixture opened;
  ASSERT_TRUE(LoadDocumentFile(path, *opened.model, reason)) << reason;
  EXPECT_EQ(WriteDocument(*opened.model), WriteDocument(*f.model));
  EXPECT_FALSE(LoadDocumentFile((dir / "missing.kx").string(), *opened.model, reason));
  EXPECT_EQ(reason, "Failed to open document.");
}

// Only a regular file is read, through any links: a named pipe (which
// would wait for a writer), a device or a folder is refused with what it is,
// and the model stays as it was.
TEST_F(DocumentFileOnDiskTest, NoFileButARegularOneIsRead) {
  const std::string fifo = (dir / "pipe.kx").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, dir / "link.kx");
  // A chain of links is followed to its end, yet the message speaks of one link and names the path
  // that was asked for.
  std::filesystem::create_symlink(dir / "link.kx", dir / "link-to-link.kx");
  // Reading this device would not come to an end, and opening the pipe would block. A loader that
  // opened the path before checking its kind would hang the test rather than fail it.
  std::filesystem::create_symlink("/dev/zero", dir / "device.kx");
  std::filesystem::create_directory(dir / "folder.kx");
  const std::string d = dir.string() + "/";
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {fifo, "Failed to open document.\n" + fifo + " is a named pipe, not a document file."},
      {d + "link.kx", "Failed to open document.\n" + d + "link.kx is a link to a named pipe, not a document file."},
      {d + "link-to-link.kx",
       "Failed to open document.\n" + d + "link-to-link.kx is a link to a named pipe, not a document file."},
      {"/dev/null", "Failed to open document.\n/dev/null is a device, not a document file."},
      {d + "device.kx", "Failed to open document.\n" + d + "device.kx is a link to a device, not a document file."},
      {d + "folder.kx", "Failed to open document.\n" + d + "folder.kx is a folder, not a document file."},
  };
  ModelFixture f;
  BuildNetwork(f);
  const Bytes before = WriteDocument(*f.model);
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(LoadDocumentFile(c.path, *f.model, reason)) << c.path;
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(WriteDocument(*f.model), before) << c.path;
  }
}

// A failed save names the document's file and what went wrong, and keeps
// the old document.
TEST_F(DocumentFileOnDiskTest, FailedSaveKeepsTheOldDocument) {
  const std::string path = (dir / "network.kx").string();
  const std::string missing = (dir / "missing" / "network.kx").string();
  struct Case {
    const char* what;
    std::string target;
    // Runs after the old document has been put in place and before the save, to set up the
    // obstacle. A folder bearing the temporary's name stops the save whatever rights the user has.
    std::function<void()> arrange;
    std::string reason;
  };
  const Case cases[] = {
      {"the temporary cannot be written", path,
       [&] { std::filesystem::create_directory(path + ".~saving"); },
       "Failed to save document " + path + ".\nCannot create " + path + ".~saving: Is a directory."},
      {"the folder is missing", missing, [] {},
       "Failed to save document " + missing + ".\nCannot create " + missing + ".~saving: No such file or directory."},
  };
  const Bytes old = ReadFixture("one_bus.kx");
  for (const Case& c : cases) {
    // Clears the folder that an earlier case put in the temporary's place, so that each case meets
    // its own obstacle alone.
    std::filesystem::remove_all(path + ".~saving");
    {
      // The inner block closes the stream, so the old bytes are on file before the save is tried.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
    }
    c.arrange();
    ModelFixture f;
    BuildNetwork(f);
    std::string reason;
    EXPECT_FALSE(SaveDocumentFile(c.target, *f.model, reason)) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
    // The old document at path is read here in each case, even when the save was aimed at another
    // target.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), old) << c.what;
  }
  // A folder in the document's place: the temporary is written and removed.
  const std::string folder = (dir / "folder.kx").string();
  // The folder is given content so that a file can't be renamed over it. The save gets as far as
  // writing its temporary and fails at the last step.
  std::filesystem::create_directories(std::filesystem::path(folder) / "inside");
  ModelFixture f;
  std::string reason;
  EXPECT_FALSE(SaveDocumentFile(folder, *f.model, reason));
  EXPECT_EQ(reason.substr(0, reason.find('\n')), "Failed to save document " + folder + ".");
  // The words before the path are 15 characters long, counting the space at the end. The
  // comparison stops after the path and leaves the system's own error text open.
  EXPECT_EQ(reason.substr(reason.find('\n') + 1, 15 + folder.size()), "Cannot replace " + folder);
  EXPECT_FALSE(std::filesystem::exists(folder + ".~saving"));
}

TEST_F(DocumentFileOnDiskTest, GarbageFileIsRefused) {
  const std::string path = (dir / "garbage.kx").string();
  {
    std::ofstream out(path, std::ios::binary);
    // Taken as a document, the first 24 characters would be the counters, and the next two, a
    // space and an a, a map count of 0x6120 or 24864. The 19 bytes that remain can't hold so many
    // entries.
    out << "This is not a diagram at all, just some text.";
  }
  ModelFixture f;
  std::string reason;
  EXPECT_FALSE(LoadDocumentFile(path, *f.model, reason));
  EXPECT_EQ(reason, "Unexpected file format.");
}

}  // namespace
}  // namespace norvale
