// The per-call solver object. The solver's named routines and those its files
// share are members of Solver, each defined in the file of its concern
// (options.cpp, run_driver.cpp, ieee_cdf_reader.cpp, sparse_factor.cpp, ...);
// a step that one file uses stays in that file. One object lives for exactly
// one call of fnSolvra and owns everything the run allocates, so a run ending
// through ErrorExit releases all of it.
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

// The sparse package's records (sparse/sparse_matrix.h, sparse/sparse_internals.h).
struct SparseElement;
struct SparseMatrix;
struct SparseMatrixState;
struct SparseFactorWork;
struct NetworkWalk;
struct IntVector;
struct BlockBounds;

class RecordFields;

class Solver {
public:
    Solver();
    virtual ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // ---- Entry, error exit and log (run_driver.cpp, error_exit.cpp, log_stream.cpp) ----
    // Runs one invocation; 1 when the analysis reached its output stage, else 0.
    int RunFromArguments(int argc, char** argv);
    // Ends the run with "Solvra: error: <reason>"; never returns.
    [[noreturn]] void ErrorExit(const std::string& reason);
    // The run's log stream: standard error or the -l file.
    std::ostream& Log();
    // Writes "Solvra: warning: <what>" on the log stream; the run goes on.
    void Warn(const std::string& what);
    // Writes a reason for a failure that did not pass through ErrorExit (once per run).
    void ReportFailure(const std::string& reason);
    // Opens the -l log file when one is named.
    void OpenLogFile();
    // An output that is the same file as an input or another output (file_clashes.cpp).
    struct FileClash {
        std::string reason;
        bool logInvolved = false;
    };
    std::optional<FileClash> FindFileClash() const;

    // ---- Options (options.cpp) ---------------------------------------------------
    // The argument vector; an option word is "-" + letter + text, the first with its letter wins.
    void SetArguments(int argc, char** argv);
    int HasOption(char letter) const;
    // Text after the letter (empty when nothing follows), null when absent.
    const char* OptionText(char letter) const;
    // Absent or unreadable: the default, unclamped; else the integer clamped to [lo, hi].
    int IntOption(char letter, int defaultValue, int lo, int hi) const;
    // Absent: *value keeps its preset; present: the real read, clamped to [lo, hi] (NaN: lo).
    void DoubleOption(char letter, double* value, double lo, double hi) const;
    // Warns of each numeric option whose text is not wholly one number of its kind.
    void WarnOfNumberTextsNotWhollyRead();
    // Whether the command reads an option of this letter.
    static bool IsOptionLetter(char letter);
    // Warns of the words passed over: no option after '-', a third positional word.
    void WarnOfWordsPassedOver();
    static int IsEmptyText(const char* text);
    // The k-th positional word (1-based) without a leading ">", or nothing.
    std::optional<std::string> PositionalArgument(int k) const;
    // Opens a file for reading; an empty name or a failed open ends the run with a reason.
    std::ifstream OpenInputFile(const std::string& name, const char* role);
    // A file opened for writing, or standard output (output_file.cpp).
    class OutputFile {
    public:
        std::ostream& stream() { return held ? *held : file ? *file : *standardOutput; }
        bool isStandardOutput() const { return !file && !held; }
        void create();  // a held file: created now, with what was held
        void finish();  // flushes and closes; a failed write or close ends the run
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
    // Opens a file for writing (empty name: standard output); a failed create ends the run.
    OutputFile OpenOutputFile(const std::string& name, const char* role);
    // As OpenOutputFile, but a named file is created only by create(); until then held in memory.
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
    std::vector<int> frozen;  // frozen[k] = 1: k keeps an identity row and column while freezingActive
    ListNode* monitoredList = nullptr;
    ListNode* criticalBusList = nullptr;
    std::deque<ListNode> monitoredNodes;  // owns the cells of both monitored lists

    // Reads the options into the model switches (driver step 4).
    void ReadModelSwitches();
    // Reads the numeric settings after the case is read (driver step 6).
    void ReadNumericSettings();
    // Frees the storage of a completed run; the settings stay.
    void ReleaseAll();
    // Reads the files of -K, -V, -3 and -D; 1 when a voltage-lambda run was set up.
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
    // Completion problems: inputError 1 once one was found; their texts, reported after the pass.
    int inputError = 0;
    std::vector<std::string> inputProblems;

    // Card fields (card_fields.cpp), columns from 1: the field padded to `width` characters.
    static std::string ReadCardField(std::string_view line, int firstColumn, int length, int width);
    // A real of `length` columns; without a point it carries `impliedDecimals`.
    static double ReadCardReal(std::string_view line, int firstColumn, int length, int impliedDecimals);
    // The integer form of ReadCardReal; a point makes it 0.
    static int ReadCardInt(std::string_view line, int firstColumn, int length);
    // A card's text cut once at its first line feed, for readers that take many fields.
    struct CardLine {
        explicit CardLine(std::string_view line);
        std::string_view text;
    };
    static std::string ReadCardField(CardLine line, int firstColumn, int length, int width);
    static double ReadCardReal(CardLine line, int firstColumn, int length, int impliedDecimals);
    static int ReadCardInt(CardLine line, int firstColumn, int length);

    // Record lookups (record_lookups.cpp); they never count, the caller counts or rejects.
    Bus* FindOrAddBus(int number, const std::string& name, double baseKv, int listNotEmpty, int search);
    Area* FindOrAddArea(int number, const std::string& name, int listNotEmpty);
    template <class T>
    Link<T>* AddLink(Link<T>* head, T* item) { return network->newLink(item, head); }
    // With search, the newest matching branch at fromBus or null; else a new branch at the head.
    Branch* FindOrAddBranch(Bus* fromBus, Bus* toBus, int listNotEmpty, int search,
                            std::string_view typeLetters, std::string_view circuit);

    // Reads and completes the case (case_input.cpp); any problem ends the run with a reason.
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
    // What ReadCaseLine has read ahead: caseText from caseTextTaken on (emptied at a new case file).
    std::string caseText;
    std::size_t caseTextTaken = 0;
    // Ends the run with "<case file>:<line>: <what>".
    [[noreturn]] void CaseError(const std::string& what);

    // ---- Card format readers: the default and the column-80 card formats (input/, records/) ----
    // Default card format: two-letter codes, buses named by a 12-character key; up to "END" or "FIM".
    void ReadDefaultCardFile();
    // Series and shunt values of the branch card being read (complex admittances).
    struct SectionValues {
        double g = 0.0, b = 0.0;          // series
        double gFrom = 0.0, bFrom = 0.0;  // from-end shunt
        double gTo = 0.0, bTo = 0.0;      // to-end shunt
        double tap = 1.0, phase = 0.0;
    };
    SectionValues sectionValues;
    // Folds sectionValues into the branch of the same ends and circuit; 1 when merged, else 0.
    int MergeBranchSection(Bus* from, Bus* to, const std::string& card, const std::string& circuit, int section);
    // (re + j im) := (re + j im)(a + j b), and := (re + j im)/(a + j b) (0 when a + j b is 0).
    static void ComplexMul(double* re, double* im, double a, double b);
    static void ComplexDiv(double* re, double* im, double a, double b);

    // Column-80 card format: the kind in column 80, nodes named by a 5-character code.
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
    // The node bus of a 5-character code, or (with `create`) a new one at the tail; else null.
    Bus* FindOrAddNodeBus(const std::string& code, int create);
    // The bus list indexed by key (card_bus_index.cpp): find a bus, or append one and number it.
    Bus* FindCardBus(std::string_view key, int keyLength);
    Bus* AppendCardBus(std::string_view name, double baseKv, int keyLength);
    // Open addressing, at most half the slots used; a slot holds a key of up to kCardKeyHead characters.
    static constexpr std::size_t kCardKeyHead = 12;
    struct CardBusSlot {
        std::uint64_t hash = 0;
        Bus* bus = nullptr;
        std::uint32_t length = 0;
        char head[kCardKeyHead] = {};
    };
    std::vector<CardBusSlot, LargeBlockAllocator<CardBusSlot>> cardBusIndex;
    std::size_t cardBusIndexUsed = 0;
    // Buses that cards other than bus and node cards created, for the reason if none describes them.
    struct CardNamedBus {
        Bus* bus;
        int line;
        std::string naming;
    };
    std::vector<CardNamedBus> cardNamedBuses;
    int cardBusIndexKeyLength = -1;
    int cardBusIndexedCount = -1;  // busCount when the index was last complete
    Bus* cardBusTail = nullptr;
    // The branch of two nodes of a kind and circuit, or (with `create`) a new one.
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
    // Device lines of every case format; other lines are ignored, a rejected card ends the run.
    void ReadDcCard(const std::string& card);
    void ReadSvcCard(const std::string& card);
    void ReadTcscCard(const std::string& card);
    void ReadStatcomCard(const std::string& card);
    // The converter named exactly `name`, else a new one (index 0).
    DcConverter* FindOrAddDcConverter(const std::string& name, int listNotEmpty);
    // New device records at the head of their lists; the caller numbers them.
    Svc* AddSvc(const std::string& name, Bus* bus, Bus* regulatedBus);
    Tcsc* AddTcsc(const std::string& name, Bus* fromBus, Bus* toBus);
    Statcom* AddStatcom(const std::string& name, Bus* bus, Bus* regulatedBus);
    // The bus of a card key, created and numbered when new (remembered with what named it).
    Bus* FindOrAddCardBus(const std::string& key, double baseKv, const std::string& device, int firstColumn);

    // ---- HVDC and FACTS devices (newton/, network/, analyses/dc_mode_switching.cpp) -----
    // The columns of one link's variables from base+1 on; 0 where a mode word holds one.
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

    // ---- Auxiliary files (input/aux_*.cpp and the files' readers) ----------------------
    // One reading of an auxiliary or supplementary file (aux_line_input.cpp): bounded, counted lines.
    static constexpr std::size_t kMaxAuxLine = 255;
    // Load exponents of the load-model file and the supplement lie in this range.
    static constexpr double kMaxLoadExponent = 10.0;
    struct AuxInput {
        std::ifstream in;
        std::string fileName;
        int lineNumber = 0;  // line read last
    };
    // Opens `fileName`; an empty name or a failed open ends the run.
    AuxInput OpenAuxInput(const std::string& fileName, const char* role);
    // The next line without its line end; false at the end of the file.
    bool ReadAuxLine(AuxInput& input, std::string& line);
    // As ReadAuxLine, passing over the comment lines (first character 'C').
    bool ReadAuxRecordLine(AuxInput& input, std::string& line);
    // Ends the run when a number read from the present record was not finite.
    void CheckRecordNumbers(const AuxInput& input, const RecordFields& fields);
    // The bus number and name that open a record; false when the line has none.
    bool ReadRecordKey(const AuxInput& input, RecordFields& fields, int* number, std::string* name);
    // Warns of a record not wholly read (`count` values read, `needed` needed).
    void WarnOfRecordNotWhollyRead(const AuxInput& input, RecordFields& fields, int count, int needed,
                                   bool passedOver, const char* part = "the record");
    // Ends the run when a load exponent lies outside [-kMaxLoadExponent, kMaxLoadExponent].
    void CheckLoadExponent(const AuxInput& input, double exponent, const char* which);

    // The first bus whose number equals `number` or whose name begins with `name`.
    Bus* FindRecordBus(int number, const std::string& name, bool zeroNameMatchesNone);
    // Reads the increase file (-K); the signed total of the load increase directions.
    double ReadIncreaseFile(const std::string& fileName);
    // Reads the starting-value file (-V): bus voltages and angles, converter values.
    void ReadStartingValuesFile(const std::string& fileName);
    // Reads the detailed generator file (-3) and sets each model's initial state.
    void ReadGeneratorDataFile(const std::string& fileName);
    // Initial state of a detailed generator from its bus's V, theta, PG0 and QG.
    static void InitGeneratorState(const Bus& bus, GeneratorData& model);
    // Reads the load-model file (-D); 1 when at least one record reached a bus.
    int ReadLoadModelFile(const std::string& fileName);
    // Options -v and -B: sets targetBus and its voltage; 1 when a target was found.
    int SelectVoltageLambdaTarget();

    // ---- Equation layout ------------------------------------------------------------
    // Numbers the unknowns and sizes the Newton system and the work vectors for the run's mode.
    void NumberVariables();
    // The first bus of the bus list with this index, or null.
    Bus* FindBusByIndex(int index);
    // N: the bus block plus 11 per HVDC link, 3 per SVC, the TCSC and 7 per STATCOM unknowns.
    int PowerFlowOrder() const;
    // The present order of the Newton system (0 before NumberVariables).
    int jacobianOrder() const;
    // The unknowns of the bus state that turns at a nose: non-slack angles and free voltages.
    std::vector<int> BusStateSlots() const;
    // An equation named for a reason: "the Q equation of bus 7", "bus 7 (Q equation)".
    std::string DescribeEquation(int row);
    std::string EquationPlace(int row);

    // ---- Sparse package (sparse_*.cpp) -----------------------------------------------
    // A new order: (ClearMatrix,) assemble, SortElementLists, OrderAndFactor, SortElementLists,
    // SolveFactored. A kept one: ZeroMatrixValues, reassemble, RefactorMatrix (1: order anew), SolveFactored.

    // A vector of n+1 items, all 0, with count n.
    static std::unique_ptr<IntVector> NewIntVector(int n);
    // Block bounds with the given ascending ends (ends[0] = 0 is added in front).
    static std::unique_ptr<BlockBounds> NewBlockBounds(const std::vector<int>& ends);
    // A new element of `matrix` with these contents, in no list; exhausted memory ends the run.
    SparseElement* NewElement(SparseMatrix* matrix, int row, int column, double value,
                              SparseElement* nextInRow, SparseElement* nextInColumn);
    // Adds value into element (row, column), mapped through rowMap/columnMap (item 0: unmapped).
    void AddToElement(SparseMatrix* matrix, int row, int column, double value);
    // AddToElement with r and c mapped already (MappedMatrixIndex); its common case is inline.
    void AddToMappedElement(SparseMatrix* matrix, int row, int column, int r, int c, double value);
    // AddToElement once row and column are mapped: the traced element, else a search.
    void AddToTracedElement(SparseMatrix* matrix, int row, int column, int r, int c, double value);
    // Starts the next assembly at the head of the trace, so that it replays the last one's elements.
    static void RestartAssemblyTrace(SparseMatrix* matrix);
    // The elements the matrix holds (its fill among them).
    static std::size_t ElementCount(const SparseMatrix* matrix);
    // True when the matrix holds a factorization and no element was created since.
    static bool KeepsFactoredStructure(const SparseMatrix* matrix);
    // The distinct elements of one traced assembly pass in storage order, and the trace they came from.
    struct DistinctTracedElements {
        std::vector<SparseElement*> elements;
        bool made = false;
        std::uint64_t generation = 0;
        std::uint64_t revision = 0;
        std::size_t calls = 0;
    };
    // True, with *kept the elements met since the trace's restart, when a factored matrix traced them all.
    static bool DistinctTracedElementsOfFactored(const SparseMatrix* matrix, DistinctTracedElements* kept);
    // 1 when |x| < 1e-20 or x is NaN, else 0.
    static int IsNegligible(double x);
    // Frees every element and zeroes the permutations: the next factorization orders anew.
    void ClearMatrix(SparseMatrix* matrix, IntVector* rowToStep, IntVector* columnToStep,
                     IntVector* stepToRow, IntVector* stepToColumn);
    // Orders and factors the matrix in place: 0 = factored, 1 = no acceptable pivot.
    int OrderAndFactor(SparseMatrix* matrix, double u, BlockBounds* rowBlocks,
                       BlockBounds* columnBlocks, IntVector* rowToStep, IntVector* columnToStep,
                       IntVector* stepToRow, IntVector* stepToColumn);
    // Rebuilds all column lists, then all row lists, from the elements' own fields.
    void SortElementLists(SparseMatrix* matrix);
    // Factors again in the kept order: 0 = refactored, 1 = the caller orders anew.
    int RefactorMatrix(SparseMatrix* matrix);
    // Solves the factored system in place for x[1..n]; sets determinantSign.
    void SolveFactored(SparseMatrix* matrix, double* x, IntVector* stepToRow,
                       IntVector* columnToStep);
    // Transposes in place; the lists keep their order (sort before ordering).
    void TransposeMatrix(SparseMatrix* matrix);
    // The sign of det(A) of the last factored matrix, from determinantSign and the permutations.
    int DeterminantSignWithPermutations(const IntVector* stepToRow,
                                        const IntVector* stepToColumn) const;

    // Steps of OrderAndFactor (sparse_factor.cpp, sparse_pivot.cpp).
    int FactorRowBlock(SparseMatrixState* matrix, int first, int last, BlockBounds* columnBlocks,
                       IntVector* rowToStep, IntVector* columnToStep, IntVector* stepToRow,
                       IntVector* stepToColumn);
    void InitRowBlock(SparseMatrixState* matrix, int first, int last, const IntVector* columnToStep,
                      IntVector* stepToRow, IntVector* stepToColumn);
    void PushRowInBucket(int row, int degree);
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
    // Makes matrix->factors from compact rows, or leaves it unbuilt (sparse_factor_form.cpp).
    void BuildFactorForm(SparseMatrixState* matrix);
    // Copies the elements' values into matrix->factors.
    void LoadFactorFormValues(SparseMatrixState* matrix);
    // Records every row's diagonal element in matrix->diagonal; the first row without one, or 0.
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
    int maxDegree = 1000;  // set anew by every OrderAndFactor
    int stepLimit = 0;
    // Working state of OrderAndFactor, made by its first call.
    struct FactorWorkDelete {
        void operator()(SparseFactorWork* work) const noexcept;
    };
    std::unique_ptr<SparseFactorWork, FactorWorkDelete> factorWork;
    // Work storage of refactorization and solves, kept so that repeated solves allocate nothing.
    std::vector<double> sparseWork;
    double rowReciprocalPivot = 0.0;
    int determinantSign = 1;  // sign of the product of the stored pivots (last solve)

    // ---- Network equations, steps and Newton loop ---------------------------------
    // The AC rows: mismatches (wantMismatch) and Jacobian entries (wantJacobian).
    int AssembleNetworkEquations(SparseMatrix* matrix, int* status, int wantMismatch,
                                 int wantJacobian, int constantLoad);
    // The buses and branch ends in the order of the network equations' walk, with what each call gathers.
    struct NetworkWalkDelete {
        void operator()(NetworkWalk* walk) const noexcept;
    };
    std::unique_ptr<NetworkWalk, NetworkWalkDelete> networkWalk;
    // The slope of a bus's active generation, against lambda when followsLambda.
    struct GenerationSlope {
        bool followsLambda = false;
        double slope = 0.0;
    };
    GenerationSlope GenerationSlopeOf(const Bus& k, const Bus* referenceSlack) const;
    // The slack whose variable takes up bus k's share.
    Bus* ReferenceSlackOf(const Bus& k) const;
    // The column of `slack`'s variable: a system slack's first, an area slack's third under area control, else 0.
    int SlackVariableColumn(const Bus* slack) const {
        if (!slack) return 0;
        if (hasAnyLetter(slack->type, "S")) return busIndex[slack->index];
        return areaControl ? busIndex[slack->index] + 2 : 0;
    }
    // Flow from `end` into the branch at the present state, per unit.
    struct BranchFlow {
        double p = 0.0;
        double q = 0.0;
    };
    BranchFlow FlowAtEnd(const Branch& branch, const Bus& end) const;
    // Refits every bus's load model to its given load at the present voltage.
    void RescaleLoadModel();
    // Moves every bus-side unknown by t times `step`; tryIndex 0 reads each bus's rule.
    void ApplyBusStep(double t, int tryIndex, int clampAllowed, int backOffAllowed);
    // The Newton-Raphson solve: the converged iteration index, or a negative code in soft mode.
    int SolveNewton(int firstIteration, int force, int refreshEvery, int constantLoad);
    // SolveNewton's force value that iterates at least once in the kept order.
    static constexpr int kKeepOrderForce = 2;
    // The largest magnitude of vector[1..n] (a NaN is largest), its first index in *index.
    static double MaxAbsMismatch(const double* vector, int n, int* index);
    // Every builder, mismatch only / with the Jacobian; non-zero: HVDC failure.
    int EvaluateEquations(int* status, int constantLoad);
    int AssembleEquations(int* status, int constantLoad);
    // Zeroes every stored element value and restarts the assembly trace.
    void ZeroMatrixValues(SparseMatrix* matrix);
    // After a failed factorization: the lowest equation that got no pivot.
    int UnpivotedEquation() const;
    std::string LargestMismatchText();
    // Base case of the run driver: solve, write the solution file to `solutionFileName`.
    void RunBaseCase(const std::string& solutionFileName);
    int onlyTransformerControlsSwitched = 0;  // the last SwitchLimitsAtPoint switched transformer controls alone
    int orientation = 0;  // continuation orientation; the loop resets it after a failed refactorization

    // The HVDC and FACTS devices: starting values, rows, steps and limit checks.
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
    // The start the search for TCSC orders the base case leaves unmet returns to.
    struct TcscOrderStart {
        std::vector<std::string> modes;  // each TCSC's control letter, in list order
        std::vector<double> loadModel;   // every bus's load model before a solve refits it, 4 a bus
        std::vector<double> endsBeforeOrders;  // TcscEndValues before the orders' starts moved them
        std::shared_ptr<const SolvedState> state;  // the network before the solve
    };
    // Set during that search: a failed solve keeps its reason here and returns.
    int tcscOrderSearch = 0;
    std::string tcscSolveFailure;
    std::vector<double> TcscEndValues() const;
    TcscOrderStart SaveTcscOrderStart(std::vector<double> endsBeforeOrders) const;
    void ReachTcscOrders(const TcscOrderStart& start);
    // The control-limit checks: 1 when a control state switched.
    int CheckTransformerLimits();
    int CheckVoltageLimits();
    int CheckGeneratorLimits();
    int IsDcTapAtLimit();

    // ---- Voltage-lambda and loading-point runs (runs/) --------------------------------
    // The devices and the layout of a run, then its solves and outputs.
    void SetUpDevicesAndLayout();
    void RunVoltageLambda(const std::string& solutionFileName, bool loadModelPresent);
    // Set while the voltage-lambda run looks for its point: a failed solve keeps its reason here.
    int heldVoltageSearch = 0;
    std::string heldVoltageFailure;
    int SolveHandingBack(int firstIteration, int force, int constantLoad);
    void SolveHeldVoltageBaseCase(double heldVoltage);
    void ReachHeldVoltage(double heldVoltage);
    void HoldTargetVoltage(double voltage);
    void RunLoadingPoint(const std::string& solutionFileName, bool loadModelPresent, bool increaseData);
    // ---- Limits (transformer_limits.cpp, voltage_limits.cpp, generator_limits.cpp) ----
    // The first row of a bus in the equation layout.
    int FirstRowOf(const Bus& bus) const { return busIndex[bus.index]; }
    // The control row of a flow regulator at the bus it controls.
    int ControlRowOf(const Branch& regulator) const;
    // In a continuation run: the value now carried by `row`, written into savedState.
    void SaveSwitchedValue(int row, double value);

    // ---- Point of collapse and critical eigenvector (analyses/) ------------------------
    // Sets the Newton system's order (storage sized by NumberVariables).
    void SetSystemOrder(int order);
    // The order-N Jacobian of the present state alone in `matrix`; 1 when the HVDC equations fail.
    int AssembleJacobianAlone(SparseMatrix* matrix, int* status);
    // The left (right 0) or right critical eigenvector into savedState; -passthrough: HVDC failure.
    int ComputeCriticalEigenvector(int maximumPass, int passthrough, double tolerance, int right,
                                   double* estimate);
    // Whether the last ComputeCriticalEigenvector met its tolerance, and its passes.
    int eigenvectorConverged = 1;
    int eigenvectorPasses = 0;
    // A warning on the log when the last eigenvector did not converge.
    void WarnIfEigenvectorNotConverged();
    // The eigenvector file of savedState with `count` in its header; finishes the file.
    void WriteEigenvector(int count, OutputFile& file);
    // Rows N+1..2N+1 of the extended collapse system for the AC network.
    void AssemblePocNetworkEquations(int wantMismatch, int wantJacobian);
    // The extended rows of the HVDC links (1: no valid operating point) and of the FACTS devices.
    int AssemblePocDcLinkEquations(int wantMismatch, int wantJacobian);
    void AssemblePocSvcEquations(int wantMismatch, int wantJacobian);
    void AssemblePocTcscEquations(int wantMismatch, int wantJacobian);
    void AssemblePocStatcomEquations(int wantMismatch, int wantJacobian);
    // The extended rows of a Newton pass; non-zero when an HVDC link has no operating point.
    int EvaluatePocRows(int wantJacobian);
    // The distinct elements of one assembly pass, for the collapse rows' transposed block.
    DistinctTracedElements transposeScratch;
    // Set by SolveNewton while the extended collapse rows take part in its passes.
    int collapseRowsActive = 0;
    // The point-of-collapse run: the converged iteration index, or negative on an HVDC failure.
    int RunPointOfCollapse();
    // Corrected tangent steps to the nose region; the lambda of limits switching back and forth, if so.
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

    // ---- Continuation (analyses/) -------------------------------------------------------
    // The continuation power flow along the -K directions: the last corrector result, or negative.
    int RunContinuation();
    // Set during the corrector's last attempt at a point: a failed solve keeps its reason here.
    int correctorLastAttempt = 0;
    std::string correctorFailure;
    // Adds lambda times the increase directions into every bus's load model.
    void FoldLambdaIntoLoads();
    // The tangent dx/dlambda into t[1..order]: 0, or -1 when the HVDC equations fail.
    int ComputeTangent(SparseMatrix* matrix, double* t, int forceNewOrdering);
    // ComputeTangent's vectors of the system's order (step numbering), kept for the run.
    struct TangentWork {
        std::vector<double> rhs, residual, size, unknowns;
    };
    TangentWork tangentWork;
    // Row N+1: residual (blanking frozen rows) and coefficients c; checkArea: the builder's area.
    int AssembleParametrizationEquation(int wantResidual, int wantRow, Area* checkArea, const double* c);
    // Moves every variable from savedState by `tangent`: the overshoot ratio (freeze) or clamp count.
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
    // One variable of the predictor: saved, frozen (when freezable), x0 + t (or `present`).
    double PredictVariable(PredictorPass& pass, int slot, double present, bool freezable);
    // A clamp at `limit`, its overshoot ratio recorded and (when `counted`) counted.
    double ClampPredicted(PredictorPass& pass, int slot, double predicted, double limit, bool counted,
                          double stepFactor = 1.0);
    // The parts of ApplyPredictorStep, in the order it runs them.
    void PredictGeneration(Bus& bus);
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
    // The area without a participating generator that a network build reported, or null.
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
    // The rectifier whose free firing angle the last predictor held at its maximum, or null.
    DcConverter* firingAngleAtMaximum = nullptr;
    // Why a run cannot go on past rectifier c held at its firing angle's maximum.
    std::string FiringAngleAtMaximumText(const DcConverter& c) const;
    // The first converter with a free angle outside its limits, or null.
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

    int argumentCount = 0;
    char** arguments = nullptr;

private:
    std::unique_ptr<LogFile> logFile;
    bool errorReported = false;
};

#endif
