// The network records of one run: plain structures joined in linked lists.
// Every record and every list cell is owned by the Network (records in owning
// stores, cells in pools), so the lists below hold plain pointers only and the
// whole case is released with the Network, also when a run ends early.
// List orders are part of the behaviour: bus and branch lists are doubly
// linked, Link lists grow at the head, and the readers and CompleteNetwork
// keep the orders they define.
#ifndef NETWORK_RECORDS_H
#define NETWORK_RECORDS_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "records/type_codes.h"
#include "storage/large_blocks.h"

struct Bus;
struct Branch;
struct Area;
struct DcConverter;
struct Svc;
struct Tcsc;
struct Statcom;

// No-limit value of Bus.pMax and Bus.sMax.
inline constexpr double kNoLimit = 99999999.0;
// Bus.angle at or above this value means that no angle was given.
inline constexpr double kNoAngle = 1000.0;

// Singly linked list cell; lists grow at the head. A cell never owns its item.
template <class T>
struct Link {
    T* item = nullptr;
    Link* next = nullptr;
};

// Doubly linked list cell: slack list, regulation groups, area bus lists and
// the continuation's monitored lists (which also use area, number, quantity).
struct ListNode {
    Bus* item = nullptr;
    ListNode* next = nullptr;
    ListNode* prev = nullptr;
    Area* area = nullptr;
    int number = 0;
    std::string quantity;
};

// Detailed generator model attached to a bus (generator data file).
struct GeneratorData {
    int firstRow = 0;  // position before the model's 11 unknowns
    double ra = 0.0;
    double xd = 0.0;
    double xq = 0.0;
    double iaMax = 0.0;
    double eqMax = 0.0;
    double eqMin = 0.0;
    // The eleven unknowns, in row order.
    double eq = 0.0;
    double delta = 0.0;
    double vr = 0.0;
    double vi = 0.0;
    double ir = 0.0;
    double ii = 0.0;
    double vq = 0.0;
    double vd = 0.0;
    double iq = 0.0;
    double id = 0.0;
    double ia = 0.0;
};

inline constexpr int kMaxShuntSteps = 72;

// The steps of a switched shunt, 1-based up to kMaxShuntSteps, all 0.0 until
// set. Few buses have steps, so their room is made at the first write access.
class ShuntSteps {
public:
    double& operator[](std::size_t k) {
        if (!steps) steps = std::make_unique<std::array<double, kMaxShuntSteps + 1>>();
        return (*steps)[k];
    }
    double operator[](std::size_t k) const { return steps ? (*steps)[k] : 0.0; }

private:
    std::unique_ptr<std::array<double, kMaxShuntSteps + 1>> steps;
};

struct Bus {
    // The fields that the equations and the step read on every evaluation
    // come first: those of the network equations in the first two cache lines
    // of a record, then the codes and the fields of the step. Names and zones,
    // read by the files only, come at the end.
    int index = 0;             // 1..busCount; 0 = just created, not counted yet
    int number = 0;            // external bus number
    double voltage = 0.0;
    double angle = kNoAngle;
    Bus* next = nullptr;
    Area* area = nullptr;
    // Without areas, in a case with several system slacks: the system slack of
    // this bus's island, which takes up its mismatch; null otherwise.
    Bus* islandSlack = nullptr;
    Link<Branch>* branchList = nullptr;     // branches with an end here, newest first
    Link<Branch>* regulatorList = nullptr;  // regulating branches controlling this bus, newest first
    std::unique_ptr<GeneratorData> generator;
    Bus* voltageBus = nullptr;  // bus whose voltage is this bus's second unknown
    double activeGeneration = 0.0;
    double reactiveGeneration = 0.0;
    double loadP0 = 0.0;
    double loadQ0 = 0.0;
    double shuntG = 0.0;
    double shuntB = 0.0;
    double participationEffective = 0.0;
    std::string type = "B";    // type code: "B", "BV", "BQ", "BG", "BC", "BT", ... (+ "S", "A")
    std::string state;         // "V", "Q", "X", "M", "m", "I", "E"
    int regulatorCount = 0;    // flow regulators controlled at this bus
    // The bus step's reading of type and state, made on the first try of a step.
    std::uint8_t stepKind = 0;
    std::uint8_t stepFlags = 0;
    double participation = 0.0;
    double scheduledGeneration = 0.0;
    double sMax = kNoLimit;
    double pMax = kNoLimit;
    double pMaxEffective = 0.0;
    double qMax = 0.0;
    double qMin = 0.0;
    double qMaxEffective = 0.0;
    double qMinEffective = 0.0;
    double vMax = 0.0;
    double vMin = 0.0;
    double heldValue = 0.0;
    double stepValue = 0.0;
    double slackGeneration = 0.0;
    double baseKv = 0.0;
    double loadP = 0.0;
    double loadQ = 0.0;
    double limitSusceptance = 0.0;
    int shuntStepsOn = 0;
    int shuntStepCount = 0;
    double shuntStepSign = 0.0;
    ShuntSteps shuntSteps;     // 1-based
    int shuntLastSwitch = 0;   // within one solve: +1 after a step went in, -1 after one went out
    int shuntReversals = 0;    // within one solve: switches against the one before
    double loadExponentP = 0.0;
    double loadExponentQ = 0.0;
    double loadImpedanceP = 0.0;
    double loadPowerP = 0.0;
    double loadImpedanceQ = 0.0;
    double loadPowerQ = 0.0;
    double increaseImpedanceP = 0.0;
    double increasePowerP = 0.0;
    double increaseImpedanceQ = 0.0;
    double increasePowerQ = 0.0;
    double stopVMax = 0.0;
    double stopVMin = 0.0;
    int stopCheck = 1;
    double regulatedQ = 0.0;
    double regulatorShare = 0.0;
    double qMaxShare = 0.0;
    double qMinShare = 0.0;
    double sharedQ = 0.0;
    double emfStepValue = 0.0;
    double currentStepValue = 0.0;
    int remoteBusNumber = 0;
    Link<DcConverter>* dcConverterList = nullptr;
    Link<Svc>* svcList = nullptr;
    Link<Tcsc>* tcscList = nullptr;
    Link<Statcom>* statcomList = nullptr;
    ListNode* regulationGroup = nullptr;
    std::string name;          // at most 15 characters
    std::string zone;
    std::string owner;
    Bus* prev = nullptr;
};

struct Branch {
    // The fields the network equations read on every evaluation come first,
    // together, so that a branch costs them few cache lines.
    Bus* fromBus = nullptr;
    Bus* toBus = nullptr;
    Branch* next = nullptr;
    Bus* controlledBus = nullptr;
    double g = 0.0;
    double b = 0.0;
    double gFrom = 0.0;
    double bFrom = 0.0;
    double gTo = 0.0;
    double bTo = 0.0;
    double tap = 1.0;
    double phase = 0.0;
    // The angle difference across the branch at which the network equations
    // last took a cosine and sine, with both (valid while angleTrigKnown).
    bool angleTrigKnown = false;
    double trigDifference = 0.0;
    double trigCos = 0.0;
    double trigSin = 0.0;
    std::string type;          // "L", "T", "E", "R", "RV", "RQ", "RN", "RP", "RM", "TR", "TQ", "TP"
    std::string circuit;       // one character; a single blank matches any circuit
    std::string zone;
    std::string owner;
    Area* area = nullptr;
    Bus* meteredBus = nullptr;
    int section = 0;
    int regulatorIndex = 0;
    double secondaryRatio = 1.0;
    std::string controlLetter;  // "V", "P", "Q" or empty
    double flowTarget = 0.0;
    double controlMin = 0.0;
    double controlMax = 0.0;
    double quantityMin = 0.0;
    double quantityMax = 0.0;
    double rating = 0.0;
    int ratingCheck = 1;
    double stepValue = 0.0;
    Branch* prev = nullptr;
};

inline constexpr int kMaxAreaZones = 10;

struct Area {
    int number = 0;            // 0 = just created
    int slackCount = 0;
    std::string name;          // at most 30 characters
    double scheduledExport = 0.0;
    double scratchSum = 0.0;
    std::array<std::string, kMaxAreaZones> zones;
    Bus* slackBus = nullptr;
    Bus* swingBus = nullptr;
    ListNode* busNodes = nullptr;
    Link<DcConverter>* dcTieList = nullptr;
    Link<Branch>* acTieList = nullptr;
    Area* next = nullptr;
};

// The slack bus whose slack variable takes up the participation of `bus`: its
// area's slack bus, else its island's system slack, else `systemSlack`, the
// one system slack of the case.
inline Bus* referenceSlack(const Bus& bus, Bus* systemSlack) {
    if (bus.area != nullptr) return bus.area->slackBus;
    return bus.islandSlack != nullptr ? bus.islandSlack : systemSlack;
}

// The system slack of the case: the first bus of the slack list whose type
// holds "S", or null. Where several islands each have their own, every bus
// has its island's (Bus.islandSlack), which referenceSlack takes first.
inline Bus* systemSlackOf(const ListNode* slackList) {
    for (const ListNode* node = slackList; node != nullptr; node = node->next)
        if (hasAnyLetter(node->item->type, "S")) return node->item;
    return nullptr;
}

// One converter of a two-terminal HVDC link; values in the units of the cards
// until the HVDC initialisation converts them.
struct DcConverter {
    std::string name;
    int index = 0;
    std::string kind;          // "R" or "I"
    std::string mode1;
    std::string mode2;
    std::string zone;
    std::string lineZone;
    DcConverter* meteredConverter = nullptr;
    Area* area = nullptr;
    double commutatingReactance = 0.0;
    double bridges = 0.0;
    double bridgeFactor = 0.0;
    double apparentPower = 0.0;
    double dcVoltage = 0.0;
    double dcVoltageOrder = 0.0;
    double dcCurrent = 0.0;
    double activePower = 0.0;
    double reactivePower = 0.0;
    double alpha = 0.0;
    double alphaOrder = 0.0;
    double gamma = 0.0;
    double alphaMin = 0.0;
    double alphaMax = 0.0;
    double gammaMin = 0.0;
    double tap = 0.0;
    double tapMin = 0.0;
    double tapMax = 0.0;
    double dcBaseKv = 0.0;
    double dcResistance = 0.0;
    double inductance = 0.0;
    std::array<double, 4> savedUnknowns{};
    Bus* acBus = nullptr;
    DcConverter* partner = nullptr;
    DcConverter* next = nullptr;
};

struct Svc {
    std::string name;
    int index = 0;
    std::string type = "FS";
    std::string mode = "AL";
    double transformerReactance = 0.0;
    double baseKv = 0.0;
    double capacitorReactance = 0.0;
    double reactorReactance = 0.0;
    double alphaMin = 0.0;
    double alphaMax = 0.0;
    double slope = 0.0;
    double baseMva = 0.0;
    double reactivePower = 0.0;
    double susceptance = 0.0;
    double alpha = 0.0;
    double voltageRef = 0.0;
    double savedAlpha = 0.0;
    double floatingRef = 0.0;
    Bus* bus = nullptr;
    Bus* regulatedBus = nullptr;
    Svc* prev = nullptr;
    Svc* next = nullptr;
};

struct Tcsc {
    std::string name;
    int index = 0;
    std::string type = "FC";
    std::string mode = "X";
    double capacitorReactance = 0.0;
    double reactorReactance = 0.0;
    double alphaMin = 0.0;
    double alphaMax = 0.0;
    double order = 0.0;
    double susceptanceOrder = 0.0;
    double baseMva = 0.0;
    double activePower = 0.0;
    double reactiveFrom = 0.0;
    double reactiveTo = 0.0;
    double susceptance = 0.0;
    double alpha = 0.0;
    double current = 0.0;
    double delta = 0.0;
    double savedAlpha = 0.0;
    double percent = 0.0;
    Bus* fromBus = nullptr;
    Bus* toBus = nullptr;
    Tcsc* prev = nullptr;
    Tcsc* next = nullptr;
};

struct Statcom {
    std::string name;
    int index = 0;
    std::string type = "FT";
    std::string mode = "PW";
    std::string mode2 = "PW";
    double current = 0.0;
    double phi = 0.0;
    double modulation = 0.0;
    double dcVoltage = 0.0;
    double alpha = 0.0;
    double resistance = 0.0;
    double seriesConductance = 0.0;
    double seriesSusceptance = 0.0;
    double dcConductance = 0.0;
    double currentLimitAbsorb = 0.0;
    double currentLimitInject = 0.0;
    double slope = 0.0;
    double activePower = 0.0;
    double reactivePower = 0.0;
    double baseMva = 0.0;
    double voltageRef = 0.0;
    double fixedValue = 0.0;
    double savedCurrent = 0.0;
    double floatingRef = 0.0;
    Bus* bus = nullptr;
    Bus* regulatedBus = nullptr;
    Statcom* prev = nullptr;
    Statcom* next = nullptr;
};

// Owning store of one kind of record: records are made in blocks (one
// allocation for many records, so that a large case is not thousands of small
// allocations) and never move; remove() destroys one record that the lists no
// longer reach (its block stays until the store goes). size() counts the
// records in use.
template <class T>
class RecordStore {
public:
    RecordStore() = default;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;
    ~RecordStore() {
        for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
            for (std::size_t k = block->used; k-- > 0;)
                if (block->live[k]) std::destroy_at(block->record(k));
        }
    }
    T* make() {
        if (blocks.empty() || blocks.back().used == blocks.back().capacity) blocks.emplace_back(nextCapacity());
        Block& block = blocks.back();
        T* record = ::new (static_cast<void*>(block.storage[block.used].bytes)) T();
        block.live[block.used] = true;
        ++block.used;
        ++count;
        return record;
    }
    void remove(const T* record) {
        const auto address = reinterpret_cast<std::uintptr_t>(record);
        for (Block& block : blocks) {
            const auto first = reinterpret_cast<std::uintptr_t>(block.storage.get());
            if (address < first || address >= first + block.used * sizeof(typename Block::Storage)) continue;
            const std::size_t k = (address - first) / sizeof(typename Block::Storage);
            if (!block.live[k]) return;
            block.live[k] = false;
            std::destroy_at(block.record(k));
            --count;
            return;
        }
    }
    std::size_t size() const { return count; }

private:
    static constexpr std::size_t kFirstBlock = 16;
    static constexpr std::size_t kLargestBlock = 8192;
    // Blocks double from kFirstBlock records up to kLargestBlock; one that
    // would fill a good part of a huge page fills whole huge pages instead (a
    // large case then lies mostly on huge pages, a small one stays as it was).
    std::size_t nextCapacity() const {
        if (blocks.empty()) return kFirstBlock;
        const std::size_t wanted = std::min(2 * blocks.back().capacity, kLargestBlock);
        return std::max(wanted, LargeBlockRoom(wanted * sizeof(typename Block::Storage)) / sizeof(typename Block::Storage));
    }
    // Uninitialised room for `capacity` records, of which the first `used`
    // were made; live[k] is false once record k was removed.
    struct Block {
        explicit Block(std::size_t capacity)
            : storage(static_cast<Storage*>(
                  AllocateLargeBlock(LargeBlockRoom(capacity * sizeof(Storage)), alignof(Storage)))),
              live(capacity, false), capacity(capacity) {}
        T* record(std::size_t k) const { return std::launder(reinterpret_cast<T*>(storage[k].bytes)); }
        struct Storage {
            alignas(T) unsigned char bytes[sizeof(T)];
        };
        struct Release {
            void operator()(Storage* block) const noexcept { ReleaseLargeBlock(block); }
        };
        std::unique_ptr<Storage[], Release> storage;
        std::vector<bool> live;
        std::size_t capacity;
        std::size_t used = 0;
    };
    std::deque<Block> blocks;
    std::size_t count = 0;
};

// The whole case of one run. The list heads are what the solver walks; the
// stores and pools below own every record and every list cell.
struct Network {
    std::array<std::string, 3> titles;
    Bus* busList = nullptr;
    DcConverter* dcConverterList = nullptr;
    Branch* branchList = nullptr;
    Area* areaList = nullptr;
    Svc* svcList = nullptr;
    Tcsc* tcscList = nullptr;
    Statcom* statcomList = nullptr;
    ListNode* slackList = nullptr;

    // Ownership of records and cells (cells stay allocated until the Network goes).
    RecordStore<Bus> buses;
    RecordStore<Branch> branches;
    RecordStore<Area> areas;
    RecordStore<DcConverter> dcConverters;
    RecordStore<Svc> svcs;
    RecordStore<Tcsc> tcscs;
    RecordStore<Statcom> statcoms;
    std::deque<Link<Branch>> branchLinks;
    std::deque<Link<DcConverter>> dcConverterLinks;
    std::deque<Link<Svc>> svcLinks;
    std::deque<Link<Tcsc>> tcscLinks;
    std::deque<Link<Statcom>> statcomLinks;
    std::deque<ListNode> listNodes;

    Link<Branch>* newLink(Branch* item, Link<Branch>* head) { return &branchLinks.emplace_back(Link<Branch>{item, head}); }
    Link<DcConverter>* newLink(DcConverter* item, Link<DcConverter>* head) {
        return &dcConverterLinks.emplace_back(Link<DcConverter>{item, head});
    }
    Link<Svc>* newLink(Svc* item, Link<Svc>* head) { return &svcLinks.emplace_back(Link<Svc>{item, head}); }
    Link<Tcsc>* newLink(Tcsc* item, Link<Tcsc>* head) { return &tcscLinks.emplace_back(Link<Tcsc>{item, head}); }
    Link<Statcom>* newLink(Statcom* item, Link<Statcom>* head) {
        return &statcomLinks.emplace_back(Link<Statcom>{item, head});
    }
    ListNode* newListNode(Bus* item) {
        ListNode& node = listNodes.emplace_back();
        node.item = item;
        return &node;
    }
};

#endif
