// The per-call solver object. Every routine of the solver and of the analyses
// is a member of Solver; each concern defines its members in its own file
// (options.cpp, run_driver.cpp, ieee_cdf_reader.cpp, sparse_factor.cpp, ...).
// One object lives for exactly one call of fnSolvra and owns everything the
// run allocates, so a run ending through ErrorExit releases all of it.
#ifndef SOLVER_H
#define SOLVER_H

#include <array>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <deque>
#include <vector>

#include "log_stream.h"
#include "records/network_records.h"
#include "records/type_codes.h"
#include "solver_error.h"

class SolvedState;

// The sparse package's records (sparse/sparse_matrix.h; the package's own in
// sparse/sparse_internals.h).
struct SparseElement;
struct SparseMatrix;
struct SparseMatrixState;
struct SparseFactorWork;
struct IntVector;
struct BlockBounds;

class RecordFields;

class Solver {
public:
    Solver();
    virtual ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // ---- Entry, error exit and log (run_driver.cpp, error_exit.cpp, log_stream.cpp)
    // Runs one invocation; 1 when the analysis reached its output stage, else 0.
    int RunFromArguments(int argc, char** argv);
    // Ends the run: writes "Solvra: error: <reason>" once to the log stream and
    // unwinds to RunFromArguments, which returns 0. Never returns.
    [[noreturn]] void ErrorExit(const std::string& reason);
    // The run's log stream: standard error, or the -l file (standard error again
    // from the first write the file refuses).
    std::ostream& Log();
    // Writes "Solvra: warning: <what>" as one line on the log stream (control
    // characters shown as '?'); the run goes on.
    void Warn(const std::string& what);
    // Writes a reason for a failure that did not pass through ErrorExit (once per run).
    void ReportFailure(const std::string& reason);
    // Opens the -l log file when one is named.
    void OpenLogFile();
    // An output named by the options that is the same regular file as an input or
    // as another output (file_clashes.cpp): the reason naming both, and whether
    // the -l file is one of them (the reason then goes to standard error).
    struct FileClash {
        std::string reason;
        bool logInvolved = false;
    };
    std::optional<FileClash> FindFileClash() const;

    // ---- Options (options.cpp) ---------------------------------------------------
    // Access to the argument vector. Scanning starts at the second word; an option
    // word is "-" + letter + text; the first word with a letter wins.
    void SetArguments(int argc, char** argv);
    int HasOption(char letter) const;
    // Text after the letter (empty when nothing follows), null when absent.
    const char* OptionText(char letter) const;
    // Absent or unreadable: the default, unclamped; else the integer clamped to [lo, hi].
    int IntOption(char letter, int defaultValue, int lo, int hi) const;
    // Absent: *value keeps its preset. Present: read the real (an unreadable text keeps
    // the preset), then clamp: not at least lo (NaN included) becomes lo, above hi becomes hi.
    void DoubleOption(char letter, double* value, double lo, double hi) const;
    // Writes a warning line on the log stream for each numeric option whose text is
    // neither empty nor wholly one number of its kind (nothing read, or other
    // characters after the number); the values are read as above all the same.
    // A NaN real is said too, with the low end of the range it becomes.
    void WarnOfNumberTextsNotWhollyRead();
    // Whether the command reads an option of this letter.
    static bool IsOptionLetter(char letter);
    // Writes a warning for each word that begins with '-' but names no option,
    // and for a third positional word: they are passed over.
    void WarnOfWordsPassedOver();
    static int IsEmptyText(const char* text);
    // The k-th positional word (1-based) without a leading ">", or nothing.
    std::optional<std::string> PositionalArgument(int k) const;
    // Opens a file for reading; an empty name or a failed open ends the run with a reason.
    std::ifstream OpenInputFile(const std::string& name, const char* role);
    // Opens a file for writing (output_file.cpp). An empty name gives standard output
    // (flushed, never closed); a non-empty name that cannot be created ends the run
    // with a reason.
    class OutputFile {
    public:
        std::ostream& stream() { return held ? *held : file ? *file : *standardOutput; }
        bool isStandardOutput() const { return !file && !held; }
        // A file of HoldOutputFile: creates (or truncates) it now and writes what
        // was held; later writes go to the file. A failed create ends the run.
        void create();
        // Flushes and closes an owned file (flushes standard output); a write that
        // failed on the way, or a failed close, ends the run with a reason naming
        // the file. A held file never created is left as it was.
        void finish();
        ~OutputFile();
        OutputFile(OutputFile&&) noexcept = default;
        OutputFile& operator=(OutputFile&&) noexcept = default;
    private:
        friend class Solver;
        OutputFile() = default;
        std::unique_ptr<std::ofstream> file;
        std::ostream* standardOutput = nullptr;
        Solver* owner = nullptr;
        std::string description;  // role and name, for the reason of a failed write
        std::string name;         // the file a held stream is created as
        std::unique_ptr<std::stringbuf> heldText;  // what was written before create()
        std::unique_ptr<std::ostream> held;        // the stream of a held file, before and after create()
    };
    OutputFile OpenOutputFile(const std::string& name, const char* role);
    // As OpenOutputFile, but a named file is created only by create(): until then
    // what is written is held in memory, and a run that ends first leaves an
    // existing file of that name untouched.
    OutputFile HoldOutputFile(const std::string& name, const char* role);

    // ---- Settings taken from the options (run_driver.cpp) ---------------------------
    double pivotThreshold = 0.01;  // relative pivot threshold of the factorization (-F)
    static constexpr double kPi = 3.141592654;  // the solver's value of pi throughout
    int maxIterations = 0;             // Newton iteration limit (readers: 50; -M)
    double stagnationTolerance = 0.0;  // -t
    double mismatchTolerance = 0.0;    // -T
    double mvaBase = 0.0;              // system MVA base (readers: 100; -$; IEEE title card)
    double lambda = 0.0;               // loading parameter
    double dcVoltageFactor = 0.0;      // 3*sqrt(2)/pi
    double dcReactanceFactor = 0.0;    // 3/pi
    double degreeFactor = kPi / 180.0; // degrees to radians
    double maxMismatch = 0.0;          // largest mismatch magnitude of the present iterate

    // Model switches (1 = enabled), written by the driver from the options.
    int areaControl = 0;
    int flowControl = 0;
    int remoteVoltageControl = 0;
    int ltcVoltageControl = 0;
    int localReactanceControl = 0;
    int flowBandLimits = 0;
    int tapLimits = 0;
    int generatorQLimits = 0;
    int busVoltageLimits = 0;
    int generatorEmfLimits = 0;
    int generatorCurrentLimits = 0;
    int zBusLimits = 0;
    int switchedShuntSteps = 0;
    int reactiveSharing = 0;

    // Analysis flags.
    int continuationRun = 0;
    int collapseRun = 0;
    int limitsRechecked = 0;
    int softFailure = 0;
    int noPowerLimits = 0;
    int noApparentPowerLimits = 0;
    int freezingActive = 0;
    int caseHasLoadModel = 0;
    int caseHasIncreaseData = 0;
    int generationFollowsLambda = 0;

    // Analysis vectors and lists (1-based vectors; empty until an analysis sizes them).
    std::vector<double> savedState;
    std::vector<double> energyState;
    std::vector<double> tangent;
    std::vector<int> frozen;
    ListNode* monitoredList = nullptr;
    ListNode* criticalBusList = nullptr;
    std::deque<ListNode> monitoredNodes;  // owns the cells of both monitored lists

    // Reads the options into the model switches (driver step 4).
    void ReadModelSwitches();
    // Reads the numeric settings after the case is read (driver step 6).
    void ReadNumericSettings();
    // Frees the storage of a completed run (network, work and analysis vectors); the
    // settings stay.
    void ReleaseAll();
    // Reads the auxiliary files named by -K, -V, -3 and -D; 1 when a voltage-lambda
    // run was asked for and its target bus found, else 0.
    int ReadAuxFiles();

    // ---- Network records, readers and completion ----------------------------------
    // Counts (ReadNetwork zeroes them; the readers count).
    int busCount = 0;
    int branchCount = 0;
    int flowRegulatorCount = 0;
    int ltcCount = 0;
    int dcConverterCount = 0;
    int slackCount = 0;
    int voltageControlCount = 0;
    int areaCount = 0;
    int busUnknownCount = 0;
    int parameterBus = 0;         // bus whose voltage is the continuation parameter; 0 = lambda
    std::vector<int> busIndex;    // 1-based: bus index to the first unknown of that bus
    int zBusCount = 0;
    int switchedShuntCount = 0;
    int svcCount = 0;
    int tcscCount = 0;
    int tcscUnknownCount = 0;
    int statcomCount = 0;
    Bus* targetBus = nullptr;     // voltage-lambda target or parameter-switch candidate
    double targetStartVoltage = 0.0;  // the voltage-lambda target's starting voltage before -v

    // Work vectors (1-based, index 0 unused).
    std::vector<double> step;
    std::vector<double> mismatch;

    std::unique_ptr<Network> network;

    // Reader state.
    double slackAngle = 0.0;
    int dcLineCount = 0;
    std::ifstream caseFile;
    std::string caseFileName;     // as given, for the reasons of reader errors
    int caseLineNumber = 0;       // line of caseFile read last
    // Completion problems: inputError is 1 once one was found; inputProblems holds
    // their texts, reported together when the pass that found them is over.
    int inputError = 0;
    std::vector<std::string> inputProblems;

    // Card fields (card_fields.cpp). Columns count from 1; the text ends at a line
    // feed or at its end. The field of `length` columns from `firstColumn`, padded
    // with blanks to `width` characters.
    static std::string ReadCardField(std::string_view line, int firstColumn, int length, int width);
    // A real of `length` columns (at most 11): blanks after the first digit are zeros,
    // a line end fills the rest with zeros, any other character makes it 0.0; without a
    // point the value carries `impliedDecimals`.
    static double ReadCardReal(std::string_view line, int firstColumn, int length, int impliedDecimals);
    // The integer form of ReadCardReal; a point makes it 0.
    static int ReadCardInt(std::string_view line, int firstColumn, int length);
    // A card's text cut once at its first line feed, for readers that take many
    // fields of one card; the field readers then need not look for the line end.
    struct CardLine {
        explicit CardLine(std::string_view line);
        std::string_view text;
    };
    static std::string ReadCardField(CardLine line, int firstColumn, int length, int width);
    static double ReadCardReal(CardLine line, int firstColumn, int length, int impliedDecimals);
    static int ReadCardInt(CardLine line, int firstColumn, int length);

    // Record lookups (record_lookups.cpp). They never count: a new bus has index 0
    // and number 0, a new area number 0; the caller counts or rejects.
    Bus* FindOrAddBus(int number, const std::string& name, double baseKv, int listNotEmpty, int search);
    Area* FindOrAddArea(int number, const std::string& name, int listNotEmpty);
    template <class T>
    Link<T>* AddLink(Link<T>* head, T* item) { return network->newLink(item, head); }
    // Search: the newest branch at fromBus joining the two buses whose type contains
    // one of `typeLetters` and whose circuit matches; none when nothing matches.
    // Creation (search 0 or an empty list): a new branch at the head of the list.
    Branch* FindOrAddBranch(Bus* fromBus, Bus* toBus, int listNotEmpty, int search,
                            std::string_view typeLetters, std::string_view circuit);

    // Case input (case_input.cpp): opens the case, runs the reader chosen by the
    // options and completes the network; any problem ends the run with a reason.
    void ReadNetwork(const std::string& caseFileName);
    // Checks and completes what the readers leave open (network_completion.cpp).
    void CompleteNetwork();
    void AssignAreaSlack(Bus* slackBus, Area* area);
    // Records one completion problem; the pass that found it goes on.
    void InputError(const std::string& problem);
    // Ends the run when problems were recorded, listing each of them.
    void EndRunOnInputErrors();

    // IEEE Common Data Format reader (ieee_cdf_reader.cpp): reads caseFile.
    void ReadIeeeCdfFile();
    // Reads the next line of caseFile into `line` without its line end; false at the end.
    bool ReadCaseLine(std::string& line);
    // What ReadCaseLine has read of caseFile ahead of its lines: the text from
    // caseTextTaken on is not taken yet. Emptied when a case file is opened and
    // whenever caseFile is found closed.
    std::string caseText;
    std::size_t caseTextTaken = 0;
    // Ends the run with "<case file>:<line>: <what>".
    [[noreturn]] void CaseError(const std::string& what);

    // ---- Card format readers (default_card_reader.cpp, branch_sections.cpp,
    //      column80_card_reader.cpp, node_records.cpp, column80_supplement.cpp) ----
    // Default card format: two-letter codes in the first columns, buses named by a
    // 12-character key (name and base kV). Reads caseFile up to "END" or "FIM".
    void ReadDefaultCardFile();
    // Series and shunt values of the branch card being read (complex admittances).
    struct SectionValues {
        double g = 0.0, b = 0.0;          // series
        double gFrom = 0.0, bFrom = 0.0;  // from-end shunt
        double gTo = 0.0, bTo = 0.0;      // to-end shunt
        double tap = 1.0, phase = 0.0;
    };
    SectionValues sectionValues;
    // Folds sectionValues into the branch of the same ends and circuit as the next
    // series section; 1 when merged, 0 when no branch qualifies (the caller creates
    // one). `card` tells a "T  " card.
    int MergeBranchSection(Bus* from, Bus* to, const std::string& card, const std::string& circuit, int section);
    // (re + j im) := (re + j im)(a + j b), and := (re + j im)/(a + j b) (0 when a + j b is 0).
    static void ComplexMul(double* re, double* im, double a, double b);
    static void ComplexDiv(double* re, double* im, double a, double b);

    // Column-80 card format: the card kind in column 80, nodes named by a 5-character
    // code whose level digit selects the base voltage. Reads caseFile up to "F", then
    // the supplementary file, then forms areas from the zone letters when it gave none.
    void ReadColumn80CardFile();
    // Reader state of the column-80 format.
    struct Column80State {
        std::array<double, 11> vnom{}, vmin{}, vmax{};  // 1-based by level digit
        bool titleRead = false;
        Bus* loadNode = nullptr;  // node of the last node card
        bool activeLoadFromBranches = false;
        bool reactiveLoadFromBranches = false;
    };
    Column80State column80;
    // The 5-character code "%3d%1s%1d" of the node reference at `firstColumn`.
    static std::string NodeCode(const std::string& card, int firstColumn);
    // The 12-character node name: code, a blank, the base kV in six columns.
    static std::string NodeName(const std::string& code, double baseKv);
    // The node bus of a 5-character code: the first bus whose name begins with it;
    // when none, null, or with `create` a new node bus at the tail of the list
    // (counted and numbered, name = the code, every power and limit field 0).
    Bus* FindOrAddNodeBus(const std::string& code, int create);
    // Index of the bus list by key (card_bus_index.cpp): the first bus in list order
    // of each whole name (keyLength 0) or of each name prefix of keyLength
    // characters. FindCardBus finds; AppendCardBus makes a bus at the tail and
    // numbers it. The index follows buses that other readers add meanwhile.
    Bus* FindCardBus(std::string_view key, int keyLength);
    Bus* AppendCardBus(std::string_view name, double baseKv, int keyLength);
    // Open addressing, at most half the slots used. A slot holds the key's
    // hash, its length and its first characters beside the bus, so that a
    // lookup of a key of up to kCardKeyHead characters reads the slot alone.
    static constexpr std::size_t kCardKeyHead = 12;
    struct CardBusSlot {
        std::uint64_t hash = 0;
        Bus* bus = nullptr;
        std::uint32_t length = 0;
        char head[kCardKeyHead] = {};
    };
    std::vector<CardBusSlot, LargeBlockAllocator<CardBusSlot>> cardBusIndex;
    std::size_t cardBusIndexUsed = 0;
    // The buses that device cards, or the cards of a card deck other than bus
    // and node cards, created, with the card's line and what named them; a bus
    // that no bus or node card describes by the end of the deck ends the run.
    struct CardNamedBus {
        Bus* bus;
        int line;
        std::string naming;
    };
    std::vector<CardNamedBus> cardNamedBuses;
    int cardBusIndexKeyLength = -1;
    int cardBusIndexedCount = -1;  // busCount when the index was last complete
    Bus* cardBusTail = nullptr;
    // A branch of the two nodes whose type contains one of `typeLetters` with this
    // circuit: found and not `create` -> it; found and `create` -> null; not found ->
    // a new branch of type `typeLetters` when `create`, else null.
    Branch* FindOrAddNodeBranch(Bus* from, Bus* to, int listNotEmpty, const std::string& typeLetters,
                                const std::string& circuit, int create);
    // Unlinks the first cell naming `item`; the new head.
    template <class T>
    static Link<T>* RemoveLink(Link<T>* head, const T* item) {
        for (Link<T>** cell = &head; *cell != nullptr; cell = &(*cell)->next) {
            if ((*cell)->item == item) {
                *cell = (*cell)->next;
                break;
            }
        }
        return head;
    }
    // The supplementary file named by -6: 1 when one of its area cards made an area.
    int ReadColumn80Supplement();

    // ---- HVDC and FACTS device cards (dc_cards.cpp, facts_cards.cpp) -----------------
    // Every case format hands its device lines to these readers (line end removed or
    // not). A line of another kind is ignored; a rejected card ends the run with a
    // reason naming the case file and line.
    void ReadDcCard(const std::string& card);
    void ReadSvcCard(const std::string& card);
    void ReadTcscCard(const std::string& card);
    void ReadStatcomCard(const std::string& card);
    // The converter named exactly `name` (searched when listNotEmpty), else a new one
    // at the end of the list (its head when the flag is 0), index 0.
    DcConverter* FindOrAddDcConverter(const std::string& name, int listNotEmpty);
    // New device records at the head of their lists; the caller numbers them.
    Svc* AddSvc(const std::string& name, Bus* bus, Bus* regulatedBus);
    Tcsc* AddTcsc(const std::string& name, Bus* fromBus, Bus* toBus);
    Statcom* AddStatcom(const std::string& name, Bus* bus, Bus* regulatedBus);
    // The bus of a card key, created and numbered when new; `device` and
    // `firstColumn` say which card and field named the bus, for the reason of a
    // bus that only device cards name.
    Bus* FindOrAddCardBus(const std::string& key, double baseKv, const std::string& device, int firstColumn);

    // ---- HVDC and FACTS devices (device_initialisation.cpp, dc_link_equations.cpp,
    //      svc_tcsc_equations.cpp, statcom_equations.cpp, device_steps.cpp,
    //      analyses/dc_mode_switching.cpp) ---------------------------------------------
    // The initialisation, builders, steps and checks are declared with the Newton
    // loop below. The columns of one link's variables from base+1 on, in their fixed
    // order (rectifier, inverter, link current); 0 where a mode word holds it.
    struct DcLinkColumns {
        struct Side {
            int vd = 0, k = 0, cosAlpha = 0, cosGamma = 0, s = 0, p = 0, q = 0;
        };
        Side rectifier, inverter;
        int current = 0;
    };
    DcLinkColumns LinkColumns(const DcConverter& rectifier, int base) const;
    // The interchange row of a converter's area, or 0 when it has none.
    int LinkAreaRow(const DcConverter& c) const;
    // A TCSC's series susceptance at firing angle a and its derivative.
    struct TcscCharacteristic {
        double b = 0.0;
        double derivative = 0.0;
    };
    static TcscCharacteristic TcscSusceptance(double a, double Xc, double XL);
    // Standard control of every link at the start of an analysis; 1 when there is a link.
    int ResetDcControlModes();

    // ---- Auxiliary files (aux_files.cpp, increase_file.cpp, starting_values_file.cpp,
    //      generator_data_file.cpp, load_model_file.cpp) ------------------------------
    // ReadAuxFiles (declared with the driver) reads -K, -V, -3 and -D in this order
    // against the completed network, tests the load increase direction and picks
    // the voltage-lambda target. A named file that cannot be opened ends the run.

    // One reading of an auxiliary or supplementary file (aux_line_input.cpp): its
    // lines are at most kMaxAuxLine characters long and are counted for the reasons.
    static constexpr std::size_t kMaxAuxLine = 255;
    // Load exponents of the load-model file and the supplement lie in this range.
    static constexpr double kMaxLoadExponent = 10.0;
    struct AuxInput {
        std::ifstream in;
        std::string fileName;
        int lineNumber = 0;  // line read last
    };
    // Opens `fileName` for reading; an empty name or a failed open ends the run.
    AuxInput OpenAuxInput(const std::string& fileName, const char* role);
    // The next line without its line end; false at the end of the file. A line
    // longer than kMaxAuxLine or a failed read ends the run with file:line.
    bool ReadAuxLine(AuxInput& input, std::string& line);
    // As ReadAuxLine, passing over the comment lines (first character 'C').
    bool ReadAuxRecordLine(AuxInput& input, std::string& line);
    // Ends the run with "file:line: what" for the line read last.
    [[noreturn]] void AuxError(const AuxInput& input, const std::string& what);
    // Ends the run when a number read from the present record was not finite.
    void CheckRecordNumbers(const AuxInput& input, const RecordFields& fields);
    // The bus number and name that open a record. False for a blank line, and for
    // a line that does not begin with them, which is warned of as passed over.
    bool ReadRecordKey(const AuxInput& input, RecordFields& fields, int* number, std::string* name);
    // After `count` values of a record were read, of which it needs `needed`, with
    // `passedOver` whether the reader skips the record: a warning "file:line: what
    // was not read; what became of the record (`part`, the record or a part of it)",
    // unless the record was used and wholly read.
    void WarnOfRecordNotWhollyRead(const AuxInput& input, RecordFields& fields, int count, int needed,
                                   bool passedOver, const char* part = "the record");
    // Ends the run when a load exponent lies outside [-kMaxLoadExponent, kMaxLoadExponent].
    void CheckLoadExponent(const AuxInput& input, double exponent, const char* which);

    // The first bus in list order whose number equals `number` or whose name begins
    // with `name`. An empty name matches by number only; with `zeroNameMatchesNone`
    // the name "0" does too.
    Bus* FindRecordBus(int number, const std::string& name, bool zeroNameMatchesNone);
    // Reads the increase direction and limit file (-K) and normalises the
    // participations; returns the signed total of the load increase directions.
    double ReadIncreaseFile(const std::string& fileName);
    // Reads the starting-value file (-V): bus voltages and angles, converter values.
    void ReadStartingValuesFile(const std::string& fileName);
    // Reads the detailed generator file (-3) and sets each model's initial state.
    void ReadGeneratorDataFile(const std::string& fileName);
    // Initial state of a detailed generator from its bus's V, theta, PG0 and QG.
    static void InitGeneratorState(const Bus& bus, GeneratorData& model);
    // Reads the load-model file (-D); 1 when at least one record reached a bus. An
    // empty name gives 0 and changes nothing.
    int ReadLoadModelFile(const std::string& fileName);
    // Options -v and -B: sets targetBus and its voltage; 1 when a target was found.
    // A -v that selects no run, or a -B bus that is not the one held, is warned of.
    int SelectVoltageLambdaTarget();

    // ---- Equation layout ------------------------------------------------------------
    // Numbers the unknowns (buses in list order, then the device blocks), sets
    // busIndex, busUnknownCount and every generator model's firstRow, and sizes
    // the matrix, permutations, blocks and work vectors for the run's mode.
    void NumberVariables();
    // The first bus of the bus list with this index, or null.
    Bus* FindBusByIndex(int index);
    // N: the bus block plus 11 per HVDC link, 3 per SVC, the TCSC and 7 per STATCOM unknowns.
    int PowerFlowOrder() const;
    // The present order of the Newton system (0 before NumberVariables).
    int jacobianOrder() const;
    // Names an equation for the reasons of failures: its bus (0 for device rows)
    // and kind; DescribeEquation gives "the Q equation of bus 7", EquationPlace
    // "bus 7 (Q equation)".
    struct EquationName {
        int busNumber = 0;
        std::string equation;
    };
    EquationName NameEquation(int row);
    std::string DescribeEquation(int row);
    std::string EquationPlace(int row);
    // Makes the matrix, the four permutations and the block bounds.
    void AllocateSystem(int order, int capacity, const std::vector<int>& rowEnds,
                        const std::vector<int>& columnEnds);

    // ---- Sparse package (sparse_*.cpp) -----------------------------------------------
    // The calling order: (ClearMatrix when a new order is wanted) assemble with
    // AddToElement; SortElementLists; OrderAndFactor; SortElementLists; SolveFactored.
    // A kept order: zero every value, reassemble, RefactorMatrix (1 = clear and order
    // anew), SolveFactored.

    // A vector of n+1 items, all 0, with count n.
    static std::unique_ptr<IntVector> NewIntVector(int n);
    // Block bounds with the given ascending ends (ends[0] = 0 is added in front).
    static std::unique_ptr<BlockBounds> NewBlockBounds(const std::vector<int>& ends);
    // An element of `matrix` with exactly these contents (not linked into any list).
    // Exhausted memory ends the run.
    SparseElement* NewElement(SparseMatrix* matrix, int row, int column, double value,
                              SparseElement* nextInRow, SparseElement* nextInColumn);
    // Adds value into element (row, column) of equation/unknown numbers, mapped
    // through rowMap/columnMap (item 0 = the number itself); creates the element at
    // the head of both lists when absent. Frozen variables reduce to identity rows.
    void AddToElement(SparseMatrix* matrix, int row, int column, double value);
    // AddToElement with r and c the row and column mapped (MappedMatrixIndex):
    // builders that add many entries in one row or column map them once. The
    // common case, a traced element with no freezing, is inline (sparse/sparse_matrix.h).
    void AddToMappedElement(SparseMatrix* matrix, int row, int column, int r, int c, double value);
    // AddToElement once row and column are mapped: the traced element, else a search.
    void AddToTracedElement(SparseMatrix* matrix, int row, int column, int r, int c, double value);
    // Starts the next assembly at the head of the matrix's assembly trace, so
    // that its AddToElement calls replay the elements of the last one.
    static void RestartAssemblyTrace(SparseMatrix* matrix);
    // The elements the matrix holds (its fill among them).
    static std::size_t ElementCount(const SparseMatrix* matrix);
    // True when the matrix holds a factorization and no element was created
    // since: RefactorMatrix can keep its order.
    static bool KeepsFactoredStructure(const SparseMatrix* matrix);
    // When the matrix holds a factorization and every AddToElement call since the
    // last restart of the trace is in it: the elements those calls met, in call
    // order, into *elements, and true; else false, *elements untouched.
    static bool TracedElementsOfFactored(const SparseMatrix* matrix, std::vector<SparseElement*>* elements);
    // 1 when |x| < 1e-20 or x is NaN, else 0.
    static int IsNegligible(double x);
    // Frees every element, empties the heads of rows 1..order and zeroes the four
    // permutations, so that the next factorization orders anew.
    void ClearMatrix(SparseMatrix* matrix, IntVector* rowToStep, IntVector* columnToStep,
                     IntVector* stepToRow, IntVector* stepToColumn);
    // Chooses the pivot order while it eliminates and overwrites the matrix with its
    // factors in step numbering. Needs sorted row lists and zeroed permutations.
    // 0 = factored, 1 = no acceptable pivot (matrix left partly eliminated).
    int OrderAndFactor(SparseMatrix* matrix, double u, BlockBounds* rowBlocks,
                       BlockBounds* columnBlocks, IntVector* rowToStep, IntVector* columnToStep,
                       IntVector* stepToRow, IntVector* stepToColumn);
    // Rebuilds all column lists, then all row lists, from the elements' own fields.
    void SortElementLists(SparseMatrix* matrix);
    // Factors again in the kept order and fill pattern. 0 = refactored, 1 = a pivot
    // became negligible or the structure changed since the factorization.
    int RefactorMatrix(SparseMatrix* matrix);
    // Solves the factored system in place: x[1..n] right-hand side in equation
    // numbering on entry, solution in unknown numbering on return. Sets determinantSign.
    void SolveFactored(SparseMatrix* matrix, double* x, IntVector* stepToRow,
                       IntVector* columnToStep);
    // Transposes in place; the lists keep their order (sort before ordering).
    void TransposeMatrix(SparseMatrix* matrix);
    // The sign of det(A) of the last factored matrix: determinantSign times the
    // parities of the row and column permutations.
    int DeterminantSignWithPermutations(const IntVector* stepToRow,
                                        const IntVector* stepToColumn) const;

    // Steps of OrderAndFactor (sparse_factor.cpp, sparse_pivot.cpp).
    int FactorRowBlock(SparseMatrixState* matrix, int first, int last, BlockBounds* columnBlocks,
                       IntVector* rowToStep, IntVector* columnToStep, IntVector* stepToRow,
                       IntVector* stepToColumn);
    void InitRowBlock(SparseMatrixState* matrix, int first, int last, const IntVector* columnToStep,
                      IntVector* stepToRow, IntVector* stepToColumn);
    void PushRowInBucket(int row, int degree);
    void RemoveRowFromBucket(int row);
    int PopMinDegreeRow();
    int ChoosePivotColumn(SparseMatrixState* matrix, int row, const IntVector* columnToStep);
    void EliminatePivot(SparseMatrixState* matrix, int pivotRow, int pivotColumn, double pivot,
                        const IntVector* rowToStep, const IntVector* columnToStep);
    void UpdateColumnDegrees(SparseMatrixState* matrix, int pivotColumn, const IntVector* rowToStep);
    // The dense phase of OrderAndFactor (sparse_dense_phase.cpp).
    bool DensePhaseDue(const SparseMatrixState* matrix) const;
    void EnterDensePhase(SparseMatrixState* matrix, const IntVector* rowToStep, const IntVector* columnToStep);
    int ChooseDensePivotColumn(SparseMatrixState* matrix, int row, const IntVector* columnToStep);
    void EliminateDensePivot(SparseMatrixState* matrix, int pivotRow, int pivotColumn, double pivot,
                             const IntVector* rowToStep, const IntVector* columnToStep);
    void LeaveDensePhase(SparseMatrixState* matrix, const IntVector* columnToStep);
    void CompletePermutations(SparseMatrixState* matrix, IntVector* rowToStep, IntVector* columnToStep,
                              IntVector* stepToRow, IntVector* stepToColumn);
    void ScaleFactors(SparseMatrixState* matrix, const IntVector* stepToRow,
                      const IntVector* columnToStep);
    // Steps of RefactorMatrix and SolveFactored (sparse_refactor.cpp, sparse_solve.cpp).
    void AllocateRefactorWork(SparseMatrixState* matrix);
    int RefactorRows(SparseMatrixState* matrix);
    // Makes matrix->factors from the compact rows and their diagonals, or leaves
    // it unbuilt when the rows are not compact (sparse_factor_form.cpp).
    void BuildFactorForm(SparseMatrixState* matrix);
    // Copies the elements' values into matrix->factors.
    void LoadFactorFormValues(SparseMatrixState* matrix);
    // Records the diagonal element of every row in matrix->diagonal (kept while
    // the structure stays); 0 when a row has none.
    int FindDiagonals(SparseMatrixState* matrix);
    void ForwardSubstitute(SparseMatrixState* matrix);
    void ScaleByDiagonal(SparseMatrixState* matrix);
    void BackSubstitute(SparseMatrixState* matrix);

    std::unique_ptr<SparseMatrix> jacobian;
    std::unique_ptr<IntVector> rowToStep;
    std::unique_ptr<IntVector> stepToRow;
    std::unique_ptr<IntVector> columnToStep;
    std::unique_ptr<IntVector> stepToColumn;
    std::unique_ptr<BlockBounds> rowBlocks;
    std::unique_ptr<BlockBounds> columnBlocks;
    IntVector* rowMap = nullptr;     // equation number -> stored row (not owned)
    IntVector* columnMap = nullptr;  // unknown number -> stored column (not owned)
    // Variable freezing as AddToElement sees it: when freezingActive is set, a
    // variable k with frozen[k] = 1 keeps an identity row and column
    // (freezingActive and frozen are declared with the analysis flags above).
    int maxDegree = 1000;  // set anew by every OrderAndFactor
    int stepLimit = 0;
    // Working state of OrderAndFactor, made by its first call.
    struct FactorWorkDelete {
        void operator()(SparseFactorWork* work) const noexcept;
    };
    std::unique_ptr<SparseFactorWork, FactorWorkDelete> factorWork;
    // Work storage of the refactorization and the triangular solve, kept for the
    // run so that repeated solves allocate nothing.
    std::vector<double> sparseWork;
    double rowReciprocalPivot = 0.0;
    int determinantSign = 1;  // sign of the product of the stored pivots (last solve)

    // ---- Network equations, steps and Newton loop ---------------------------------
    // AC rows: mismatches into `mismatch` (wantMismatch) and Jacobian entries through
    // AddToElement (wantJacobian). *status (may be null) becomes -1 when no generator
    // can take up the slack; non-zero result: with area control an area has none.
    int AssembleNetworkEquations(SparseMatrix* matrix, int* status, int wantMismatch,
                                 int wantJacobian, int constantLoad);
    // Every bus's branches in its branch list's order, bus after bus in the bus
    // list's order, so that the mismatch-only evaluation's bus sums read them
    // without walking the list cells and can ask for the records a few buses
    // ahead. Made by the equations from the lists (network_equations.cpp); made
    // anew when the count of list cells or branches changes, and a bus that is
    // not the one at its place, or whose list head changed, reads its list.
    struct BusBranchEnds {
        std::vector<const Bus*> buses;             // place p: the bus
        std::vector<const Link<Branch>*> heads;    // its list head the ends were made from
        std::vector<std::uint32_t> start;          // its branches: start[p] .. start[p + 1] - 1
        std::vector<Branch*> branches;
        std::size_t links = 0;
        int branchCount = -1;
        bool stale = false;                        // a bus was not the one at its place
    };
    BusBranchEnds busBranchEnds;
    // The slope of a bus's active generation against the unknown that moves it:
    // its reference slack's variable, or lambda when followsLambda (-x).
    struct GenerationSlope {
        bool followsLambda = false;
        double slope = 0.0;
    };
    GenerationSlope GenerationSlopeOf(const Bus& k, const Bus* referenceSlack) const;
    // The slack that takes up bus k's share, by the rule of referenceSlack with
    // the case's first system slack.
    Bus* ReferenceSlackOf(const Bus& k) const;
    // The column of the slack variable that a bus's participation in `slack`
    // feeds: a system slack's first, an area slack's third under area control;
    // else (or without a slack) 0.
    int SlackVariableColumn(const Bus* slack) const {
        if (!slack) return 0;
        if (hasAnyLetter(slack->type, "S")) return busIndex[slack->index];
        return areaControl ? busIndex[slack->index] + 2 : 0;
    }
    // The eleven rows of bus k's detailed generator model (part of the AC rows);
    // its active generation has `generationSlope` in `generationColumn` (0: none).
    void AssembleGeneratorRows(SparseMatrix* matrix, const Bus& k, int generationColumn, double generationSlope,
                               int qgColumn, double qgFactor, int wantMismatch, int wantJacobian);
    // Flow from `end` into the branch at the present state, per unit.
    struct BranchFlow {
        double p = 0.0;
        double q = 0.0;
    };
    BranchFlow FlowAtEnd(const Branch& branch, const Bus& end) const;
    // Refits every bus's load model to its given load at the present voltage.
    void RescaleLoadModel();
    // Moves every bus-side unknown by t times `step` (tryIndex 0 loads the step values
    // and reads the type codes and states, which the later tries of the step reuse).
    void ApplyBusStep(double t, int tryIndex, int clampAllowed, int backOffAllowed);
    // A regulator's tap with the tap clamp (limits are turns ratios).
    double ClampTap(const Branch& branch, double value, bool clampAllowed) const;
    // The Newton-Raphson loop: the converged iteration index, or a negative code in
    // soft mode; every other failure ends the run with its reason.
    int SolveNewton(int firstIteration, int force, int refreshEvery, int constantLoad);
    // SolveNewton's force value that iterates at least once in the kept order.
    static constexpr int kKeepOrderForce = 2;
    // SolveNewton's steps in the order they run, and their helpers (newton_loop.cpp);
    // NewtonSolve, the state they share through one solve, is local to that file.
    // A step's std::optional<int> holds the solve's result when the step ends it.
    struct NewtonSolve;
    NewtonSolve BeginNewtonSolve(int firstIteration, int force, int refreshEvery, int constantLoad);
    std::optional<int> EvaluateStartMismatch(NewtonSolve& s);
    std::optional<int> CheckConvergence(NewtonSolve& s);
    std::optional<int> FactorJacobian(NewtonSolve& s);
    void SolveCorrection(NewtonSolve& s);
    void StepWithHalving(NewtonSolve& s);
    std::optional<int> RecheckLimitsWhenStalled(NewtonSolve& s);
    int SwitchFirstLimit(NewtonSolve& s);
    int SwitchEveryLimit(NewtonSolve& s);
    int EndAtIterationLimit(NewtonSolve& s);
    bool HandBackFailure(const std::string& reason);
    bool SlackLost(const NewtonSolve& s);
    [[noreturn]] void FailAfterRefit(const NewtonSolve& s, const std::string& reason);
    // Largest magnitude of vector[1..n] (NaN counts as largest), first index in *index;
    // -0.1 when n < 1.
    static double MaxAbsMismatch(const double* vector, int n, int* index);
    // Every builder, mismatch only / with the Jacobian; non-zero: HVDC failure.
    int EvaluateEquations(int* status, int constantLoad);
    int AssembleEquations(int* status, int constantLoad);
    // Sets every stored element value to 0 and restarts the assembly trace (the
    // kept structure is reassembled).
    void ZeroMatrixValues(SparseMatrix* matrix);
    // After a failed factorization: the lowest equation that got no pivot.
    int UnpivotedEquation() const;
    std::string LargestMismatchText();
    // Base case of the run driver: solve, write the solution file to `solutionFileName`.
    void RunBaseCase(const std::string& solutionFileName);
    int onlyTransformerControlsSwitched = 0;  // the last SwitchLimitsAtPoint switched transformer controls alone
    int orientation = 0;  // continuation orientation; the loop resets it after a failed refactorization

    // Called by the Newton loop; built with the HVDC and FACTS devices and their
    // limits. Until then: no device, no switch.
    void InitDcLinks();
    void InitSvcs();
    void InitTcscs();
    void InitStatcoms();
    int AssembleDcLinkEquations(SparseMatrix* matrix, int wantMismatch, int wantJacobian);
    void AssembleSvcEquations(SparseMatrix* matrix, int wantMismatch, int wantJacobian);
    void AssembleTcscEquations(SparseMatrix* matrix, int wantMismatch, int wantJacobian);
    void AssembleStatcomEquations(SparseMatrix* matrix, int wantMismatch, int wantJacobian);
    void ApplyDcLinkStep(double t, int tryIndex, int tapClampAllowed);
    void ApplySvcStep(double t, int tryIndex);
    void ApplyTcscStep(double t, int tryIndex);
    void ApplyStatcomStep(double t, int tryIndex);
    int CheckSvcLimits();
    int CheckTcscLimits();
    int CheckStatcomLimits();
    int CheckDcLinkLimits();
    // TCSC orders that the base case leaves unmet, searched for along the
    // firing-angle range (tcsc_order_search.cpp).
    struct TcscOrderStart {
        std::vector<std::string> modes;  // each TCSC's control letter, in list order
        std::vector<double> loadModel;   // every bus's load model before a solve refits it, 4 a bus
        // Each TCSC's from-bus and to-bus voltage and angle before the start of
        // its order moved them, 4 a device (TcscEndValues).
        std::vector<double> endsBeforeOrders;
        std::shared_ptr<const SolvedState> state;  // the network before the solve
    };
    // Set during the base-case solve with a TCSC on a power, current or angle
    // order: a solve that stalls, runs out of iterations or meets a singular
    // Jacobian keeps its reason here and returns instead of ending the run.
    int tcscOrderSearch = 0;
    std::string tcscSolveFailure;
    std::vector<double> TcscEndValues() const;
    TcscOrderStart SaveTcscOrderStart(std::vector<double> endsBeforeOrders) const;
    void RestartHeldTcscsFromTheirEnds(const TcscOrderStart& start);
    bool SolveFromPresentState(const TcscOrderStart& start, bool fullLimits = false);
    void ReachTcscOrders(const TcscOrderStart& start);
    std::string UnsolvedTcscOrdersReason(const TcscOrderStart& start) const;
    void ReachTcscOrder(Tcsc* tcsc, const std::string& orderMode, bool failed, const TcscOrderStart& start);
    // Control-limit checks (1 = a control state switched); not enforced yet: 0.
    int CheckTransformerLimits();
    int CheckVoltageLimits();
    int CheckGeneratorLimits();
    int IsDcTapAtLimit();

    // ---- Limits -----------------------------------------------------------------------
    // Voltage-lambda and loading-point analyses of the driver (lambda_runs.cpp). Each
    // sets up the devices and the layout, solves and writes the outputs.
    void SetUpDevicesAndLayout();
    void RunVoltageLambda(const std::string& solutionFileName, bool loadModelPresent);
    // Set while the voltage-lambda run looks for its point (held_voltage_steps.cpp):
    // a solve that stalls, runs out of iterations or meets a singular Jacobian keeps
    // its reason here and returns instead of ending the run.
    int heldVoltageSearch = 0;
    std::string heldVoltageFailure;
    int SolveHandingBack(int firstIteration, int force, int constantLoad);
    void SolveHeldVoltageBaseCase(double heldVoltage);
    void ReachHeldVoltage(double heldVoltage);
    void HoldTargetVoltage(double voltage);
    void RunLoadingPoint(const std::string& solutionFileName, bool loadModelPresent, bool increaseData);
    // (transformer_limits.cpp, voltage_limits.cpp, generator_limits.cpp)
    // The first row of a bus in the equation layout.
    int FirstRowOf(const Bus& bus) const { return busIndex[bus.index]; }
    // The control row of a flow regulator at the bus it controls.
    int ControlRowOf(const Branch& regulator) const;
    // In a continuation run: the value now carried by `row`, written into savedState.
    void SaveSwitchedValue(int row, double value);
    // The two ways in which a bus's voltage control changes when a tap changer
    // reaches a limit or a band regulator starts holding its band edge.
    void ReleaseTapHeldBus(Bus& bus);
    void HoldBusAtBandEdge(Bus& bus, const Branch& regulator);
    // One bus of each group of CheckVoltageLimits and CheckGeneratorLimits; 1 when
    // it switched. backOff is 0 under option -G.
    int CheckVoltageLimitedBus(Bus& bus, bool backOff);
    int CheckSwitchedShunt(Bus& bus, bool backOff);
    int CheckRemoteGenerator(Bus& bus, bool backOff, std::vector<const Bus*>& markedThisCall);
    int CheckLocalGenerator(Bus& bus, bool backOff);
    int CheckConverterBus(Bus& bus);
    // Ends the run when a detailed generator meets a second limit while it holds one.
    void CheckSecondGeneratorLimit(const Bus& bus);
    void CheckSecondVoltageBusLimit(const Bus& bus);

    // ---- Point of collapse and critical eigenvector (analyses/) ------------------------
    // Sets the Newton system's order: matrix dimensions, permutation counts and the
    // single row and column block (storage sized by NumberVariables).
    void SetSystemOrder(int order);
    // The order-N Jacobian of the present state alone in `matrix`, without the
    // continuation's column; 1 when the HVDC equations have no operating point.
    int AssembleJacobianAlone(SparseMatrix* matrix, int* status);
    // Left (right = 0) or right eigenvector of the order-N Jacobian for its eigenvalue
    // of smallest magnitude by inverse iteration into savedState[1..N], largest
    // magnitude 1. Returns passthrough, or -passthrough when the HVDC equations fail.
    int ComputeCriticalEigenvector(int maximumPass, int passthrough, double tolerance, int right,
                                   double* estimate);
    // Whether the last ComputeCriticalEigenvector met its tolerance, and its passes.
    int eigenvectorConverged = 1;
    int eigenvectorPasses = 0;
    // A warning on the log when the last eigenvector did not converge.
    void WarnIfEigenvectorNotConverged();
    // The eigenvector file of savedState with `count` in its header; finishes the file.
    void WriteEigenvector(int count, OutputFile& file);
    // Rows N+1..2N+1 of the extended collapse system for the AC network, with their
    // entries, the transposed block and the lambda column (wantJacobian).
    void AssemblePocNetworkEquations(int wantMismatch, int wantJacobian);
    void AssemblePocGeneratorRows(const Bus& bus, int generationColumn, double generationSlope, int qgColumn,
                                  double qgFactor, int wantMismatch, int wantJacobian);
    // The extended rows of the HVDC links (1 when a link has no valid operating point,
    // else 0) and of the FACTS devices, with their entries when wantJacobian.
    int AssemblePocDcLinkEquations(int wantMismatch, int wantJacobian);
    void AssemblePocSvcEquations(int wantMismatch, int wantJacobian);
    void AssemblePocTcscEquations(int wantMismatch, int wantJacobian);
    void AssemblePocStatcomEquations(int wantMismatch, int wantJacobian);
    // The extended rows of a Newton pass (network and device parts); non-zero when an
    // HVDC link has no valid operating point.
    int EvaluatePocRows(int wantJacobian);
    // The distinct elements of one assembly pass, for the collapse rows' transposed block.
    std::vector<SparseElement*> transposeScratch;
    // Set by SolveNewton while the extended collapse rows take part in its passes.
    int collapseRowsActive = 0;
    // The point-of-collapse run: the converged iteration index, or a negative value
    // when the HVDC equations fail; writes the -C file.
    int RunPointOfCollapse();
    // Tangent steps, each corrected at its lambda, from the solved point to the nose
    // region; the tangent there in `tangent`. Failures end the run with their reason.
    // Returns the lambda where limits last switched back and forth when the march
    // ended there, else nothing.
    std::optional<double> MarchTowardNose(int forceOrdering);
    // The reason of a collapse run that ends where the loading turns at a limit.
    [[noreturn]] void LoadingTurnsAtLimit(double turnLambda);
    // All seven limit checks; 1 when any switched, *deviceChanged for the device ones.
    int SwitchLimitsAtPoint(int* deviceChanged);
    // Adds t times the correction of w and lambda (step[N+1..2N+1]) in a Newton try.
    void ApplyPocStep(double t);
    // The driver's -y and -Y outputs after an analysis.
    void WriteEigenvectorOutputs();

    // ---- Output stage -------------------------------------------------------------------
    // Writes the solution file unless -s is given, then the hooks of -w/-W and -J/-j.
    void WriteOutputs(const std::string& solutionFileName);
    // The solution file; an empty name writes to standard output (flushed, not closed).
    void WriteSolutionFile(const std::string& solutionFileName);
    // The text of the solution file at the present state (folds the bus angles).
    std::string SolutionText();
    void AppendBusRecord(std::string& out, Bus& bus);
    void OutputHook();
    void TangentOutputHook(int step, const double* tangent);

    // ---- Continuation (analyses/continuation_*.cpp, tangent_predictor.cpp,
    //      parametrization_equation.cpp, predictor_step*.cpp, parameter_switching.cpp) ----
    // The continuation power flow from the solved base case along the -K directions;
    // the last corrector result, or a negative code (see continuation_run.cpp).
    int RunContinuation();
    // The run state RunContinuation's steps share (continuation_run.cpp).
    struct ContinuationTrace;
    // Set during the corrector's last attempt at a point: a solve that stalls,
    // runs out of iterations or meets a singular Jacobian keeps its reason here
    // and returns, and the run ends naming the row it failed after.
    int correctorLastAttempt = 0;
    std::string correctorFailure;
    // The steps of RunContinuation, in the order it runs them; a step that can
    // end the run returns the run's result then, else nothing.
    void OpenContinuationRun(ContinuationTrace& trace);
    std::optional<int> SolveContinuationStart(ContinuationTrace& trace);
    void PrepareContinuationTrace(ContinuationTrace& trace);
    std::optional<int> ComputeContinuationTangent(ContinuationTrace& trace);
    std::optional<int> WriteTangentColumns(ContinuationTrace& trace);
    void ScaleContinuationPredictor(ContinuationTrace& trace);
    std::vector<int> BusStateSlots() const;
    void NoteDirectionOfTravel(ContinuationTrace& trace);
    void KeepDirectionOfTravel(ContinuationTrace& trace);
    void NoteWrittenPoint(ContinuationTrace& trace);
    std::optional<int> StopDecidedByPreviousStep(ContinuationTrace& trace);
    void KeepFreezingBooks(ContinuationTrace& trace);
    double PredictAndReviewFreezing(ContinuationTrace& trace);
    bool SwitchParameterBeforeCorrecting(ContinuationTrace& trace);
    int CutStepAtNearestLimit(ContinuationTrace& trace, double ratio);
    int CorrectContinuationPoint(ContinuationTrace& trace, int refresh);
    int ReverseAfterLimitSwitch(ContinuationTrace& trace, int result);
    void PassNoseAndApplyStopRules(ContinuationTrace& trace);
    std::optional<int> WriteContinuationPoint(ContinuationTrace& trace, int result);
    void ApplyStallRule(ContinuationTrace& trace);
    // Their shared ends: the table finished and released; freezing over for the
    // rest of the run; the end of a run that reached its table (the last result).
    void CloseContinuationTable();
    void EndFreezing();
    int EndContinuationRun(ContinuationTrace& trace);
    // Adds lambda times the increase directions into every bus's load model.
    void FoldLambdaIntoLoads();
    // Tangent dx/dlambda at the present point into t[1..order] (continuation: t[N+1]
    // = 0). 0 = computed, -1 = the HVDC equations have no operating point.
    int ComputeTangent(SparseMatrix* matrix, double* t, int forceNewOrdering);
    // ComputeTangent's vectors of the system's order, kept for the run: the
    // right-hand side and the sums of the residual test in step numbering.
    struct TangentWork {
        std::vector<double> rhs, residual, size, unknowns;
    };
    TangentWork tangentWork;
    // The continuation row N+1: residual into mismatch (wantResidual, which also
    // blanks the rows of frozen variables) and coefficients c into the matrix
    // (wantRow). -1 when wantRow finds a slack column only this row could fill
    // with a coefficient below 1e-6, else 0. checkArea: the network builder's result.
    int AssembleParametrizationEquation(int wantResidual, int wantRow, Area* checkArea, const double* c);
    // Moves every variable from savedState by `tangent` (save: store the point
    // first) and enforces its limits. freeze 1: overshoot ratio of the nearest
    // limit in [0, 1]; freeze 0: the number of bus-side clamps.
    double ApplyPredictorStep(int save, int apply, int freeze);
    // Working values of one ApplyPredictorStep call, shared with its parts.
    struct PredictorPass {
        int save = 0;
        int apply = 0;
        int freeze = 0;
        int backOff = 1;           // 0 under -G
        double ratio = 0.0;        // largest overshoot ratio so far
        double clampCount = 0.0;   // bus-side clamps
        Bus* candidate = nullptr;  // parameter-switch candidate
        double candidateValue = 0.0;
    };
    // One variable of the predictor: saves, freezes (when freezable) and returns
    // x0 + t (or `present` when not applying).
    double PredictVariable(PredictorPass& pass, int slot, double present, bool freezable);
    // A clamp of `value` at `limit`: records the overshoot ratio against the step of
    // `slot` (scaled by stepFactor) and counts it when `counted`.
    double ClampPredicted(PredictorPass& pass, int slot, double predicted, double limit, bool counted,
                          double stepFactor = 1.0);
    // The parts of ApplyPredictorStep, in the order it runs them.
    void PredictLambdaAndSlacks(PredictorPass& pass);
    void PredictGeneration(Bus& bus);
    void PredictBusVariables(PredictorPass& pass, Bus& bus);
    // What the steps of PredictBusVariables share, then the steps: one per bus type,
    // in the order it tries the types (see predictor_step.cpp).
    void PredictBusAngle(PredictorPass& pass, Bus& bus);
    bool PredictVoltageWithFloor(PredictorPass& pass, Bus& bus, double predicted);
    void AddCriticalVoltages(PredictorPass& pass, Bus& bus, double before);
    void TestSwitchCandidate(PredictorPass& pass, Bus& bus);
    void BackOffVoltageByState(PredictorPass& pass, Bus& bus, const Bus& source, double V);
    double ClampPredictedPair(PredictorPass& pass, int slot, double predicted, double lo, double hi, bool active,
                              bool* clamped);
    void PredictLoadBus(PredictorPass& pass, Bus& bus);
    void PredictParameterBus(PredictorPass& pass, Bus& bus);
    void PredictRemotelyRegulatedBus(PredictorPass& pass, Bus& bus);
    void PredictTapHeldBus(PredictorPass& pass, Bus& bus);
    void PredictTapBandBus(PredictorPass& pass, Bus& bus);
    void PredictVoltageLimitedBus(PredictorPass& pass, Bus& bus);
    void PredictSwitchedShuntBus(PredictorPass& pass, Bus& bus);
    void PredictRemoteRegulatingGenerator(PredictorPass& pass, Bus& bus);
    void PredictGeneratorBus(PredictorPass& pass, Bus& bus);
    void PredictSusceptanceLimitedBus(PredictorPass& pass, Bus& bus);
    void PredictRegulators(PredictorPass& pass, Bus& bus);
    void PredictGeneratorModel(PredictorPass& pass, Bus& bus);
    void PredictReactiveSharing(PredictorPass& pass);
    void PredictDcLinks(PredictorPass& pass);
    void PredictSvcs(PredictorPass& pass);
    void PredictTcscs(PredictorPass& pass);
    void PredictStatcoms(PredictorPass& pass);
    // Predicted tap of a regulator with the tap rule (limits are turns ratios).
    double PredictTap(PredictorPass& pass, int slot, Branch& branch, double predicted);
    // Parameter switching, sensitivity indices and stop rules.
    int SwitchContinuationParameter();
    void ComputeVoltageSensitivity(const double* t, int firstStep);
    int UpdateTotalsAndCheckStops(int checkVoltage, int checkCurrent);
    // Continuation table and monitored elements.
    static int IsMonitored(const Bus* element, const ListNode* list);
    void WriteContinuationHeading(std::ostream& file);
    void WriteContinuationRow(int firstRow, std::ostream& file);
    void ComputeEnergyFunction(int storeReference);
    void WriteDcCoefficients(std::ostream& file);
    // A number in exactly `width` characters after `pad` blanks (the table's format).
    static void WriteNumberField(std::ostream& file, int pad, int width, int decimals, double value);
    // After a network build that reported an area without a participating
    // generator: that area (the first whose participation sum is 0), or null.
    Area* AreaWithoutSlackTaker() const;
    void VectorOutputHook(char letter, const double* vector, double value);
    void TableEndHook(int argument);

    double stepSize = 1.0;                // -k; its sign is the direction of travel
    double continuationTolerance = 1e-6;  // -o
    double lambdaIncrement = 0.0;         // step of the parameter in the present predictor
    double lambdaStart = 0.0;             // parameter at the saved point
    double degreesPerRadian = 180.0 / kPi;
    double predictedCriticalSum = 0.0;
    double referenceCriticalSum = 0.0;
    double freezeThreshold = 0.0;         // -u
    int reviewedUnfrozenCount = 0;
    int unfrozenCount = 0;
    int stepsSinceReview = 0;
    int reviewInterval = 10;              // -U
    int freezingAllowed = 0;
    double baseLambda = 0.0;              // -L, added to lambda in the table
    int tableFieldWidth = 6;              // -O
    double candidateElasticity = 0.0;
    // The rectifier whose free firing angle the last applying predictor held at its
    // maximum (no control mode takes over there), else null.
    DcConverter* firingAngleAtMaximum = nullptr;
    // The reason a run cannot go on past the rectifier c held at its firing
    // angle's maximum: names the converter, its bus and the limit.
    std::string FiringAngleAtMaximumText(const DcConverter& c) const;
    // The first converter whose free firing or extinction angle lies outside its
    // limits, else null (a corrected point must not).
    DcConverter* DcAngleOutsideLimits() const;
    double tangentSum = 0.0;
    double maxVoltageTangent = 0.0;
    int maxVoltageTangentBus = 0;
    double voltageTangentSum = 0.0;
    int sensitivityBus = 0;
    double sensitivityBusTangent = 0.0;
    int sensitivityRank = 0;
    double totalLoadP = 0.0;
    double totalLoadQ = 0.0;
    double totalGenerationP = 0.0;
    double totalGenerationQ = 0.0;
    int showTotalLoadP = 0;
    int showTotalLoadQ = 0;
    int showTotalGenerationP = 0;
    int showTotalGenerationQ = 0;
    double energy = 0.0;
    int parametrizationResult = 0;  // the continuation row's result at the last assembly
    std::unique_ptr<OutputFile> tableOutput;  // the continuation table while the run lasts

    int argumentCount = 0;
    char** arguments = nullptr;

private:
    std::unique_ptr<LogFile> logFile;
    bool errorReported = false;
};

#endif
