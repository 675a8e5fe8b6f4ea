// The profiler's tables are fixed arrays, constant-initialised, so timing allocates nothing and
// works from the first call, even from a static constructor. The call tree is a first-child /
// next-sibling tree of nodes taken in order from a buffer of 128; a stack holds the node of each
// running nested level, and the entry just above the innermost level doubles as the node after
// which the next new sibling of that level is linked.
//
// When a timer needs a slot or a node that is not left, it runs untimed together with all it
// encloses: a depth count swallows the starts and the matching stops, so that the stop of the
// untimed timer never stops its parent instead and the brackets stay paired.
#include <foundation/diagnostics/TnestedTimers.h>

#include <foundation/diagnostics/Ttimeline.h>

#include "foundation/diagnostics/timersPrivate.h"
#include "foundation/platform/clock.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSlots = TnestedTimers::kSlotCount;
constexpr int kNodes = TnestedTimers::kNodeCount;
// Each slot has at most one node and a running slot is never pushed twice, so the stack is at
// most kSlots deep; one more entry holds the insertion point above the innermost level.
constexpr int kStackSize = kSlots + 1;
// The room a row's description is built in, the terminating NUL included.
constexpr int kLabelSize = 100;
// Start/stop pairs timed by the overhead estimate.
constexpr int kOverheadPairs = 100000;
constexpr const char* kUnknownName = "UNKNOWN";

struct TnestingInfo {
    int fSlot = -1;
    TnestingInfo* fParent = nullptr;
    TnestingInfo* fNext = nullptr;
    TnestingInfo* fFirstChild = nullptr;
};

struct TtimerInfo {
    TnestingInfo* fNode = nullptr; // null until the slot has run nested
    int fContextSlot = -1;         // the slot for the same name in another context, -1 when none
};

struct Tstate {
    const char* names[kSlots];
    bool ownsName[kSlots];  // false for names shared with a context slot's original
    bool isContext[kSlots]; // a context slot is taken even when its (shared) name is null
    TnestedTimers::Tcallback callback[kSlots];
    double mytimers[kSlots];
    double cumtime[kSlots];
    uint32_t cumcount[kSlots];
    uint32_t nRecursions[kSlots];
    uint32_t nStacked[kSlots];
    TtimerInfo timerInfo[kSlots];
    TnestingInfo nestingInfoBuffer[kNodes];
    int nextNestingInfo;
    TnestingInfo* nestingLevelStack[kStackSize];
    int currentNestingLevel;
    uint64_t untimedDepth; // starts not yet stopped inside an untimed timer, itself included
    int nextTimer;
    double perCallTimerOverhead;
    bool initialised;

    constexpr Tstate()
        : names(), ownsName(), isContext(), callback(), mytimers(), cumtime(), cumcount(),
          nRecursions(), nStacked(), timerInfo(), nestingInfoBuffer(), nextNestingInfo(0),
          nestingLevelStack(), currentNestingLevel(0), untimedDepth(0), nextTimer(0),
          perCallTimerOverhead(0.0), initialised(false) {
        for (double& start : mytimers)
            start = -1.0;
    }
};

constinit Tstate s;

bool isSlot(int i) noexcept {
    return i >= 0 && i < kSlots;
}

bool isFree(int i) noexcept {
    return !s.names[i] && !s.isContext[i];
}

// Free and never used since the last reset: a free slot (null name) may still be timed by
// number, and a context slot or the overhead estimate must not take over its figures.
bool isVacant(int i) noexcept {
    return isFree(i) && !s.timerInfo[i].fNode && s.timerInfo[i].fContextSlot < 0 &&
           s.nStacked[i] == 0 && s.cumcount[i] == 0 && s.nRecursions[i] == 0;
}

// The next vacant slot in the order getNextIndex searches, or -1.
int nextVacantSlot() noexcept {
    for (int k = 0; k < kSlots; ++k) {
        const int i = (s.nextTimer + k) % kSlots;
        if (isVacant(i))
            return i;
    }
    return -1;
}

bool isRunning() noexcept {
    return s.currentNestingLevel > 0 || s.untimedDepth > 0;
}

// The time source shared with the interval timers.
double pollTimer() noexcept {
    return foundation::platform::monotonicSeconds();
}

// The tables start in the state that initialisation would give them, so the first getIndex has
// nothing to clear; clearing there would drop the nodes of timers already started by number.
void init_() noexcept {
    s.initialised = true;
}

void clearFigures(int i) noexcept {
    s.mytimers[i] = -1.0;
    s.nRecursions[i] = 0;
    s.nStacked[i] = 0;
    s.cumcount[i] = 0;
    s.cumtime[i] = 0.0;
}

void setName(int i, const char* name) {
    if (s.ownsName[i])
        delete[] s.names[i];
    s.names[i] = nullptr;
    s.ownsName[i] = false;
    if (name) {
        const size_t size = std::strlen(name) + 1;
        char* copy = new char[size];
        std::memcpy(copy, name, size);
        s.names[i] = copy;
        s.ownsName[i] = true;
    }
}

// Frees a context slot, whose name belongs to its original.
void freeContextSlot(int i) noexcept {
    s.names[i] = nullptr;
    s.ownsName[i] = false;
    s.isContext[i] = false;
    s.callback[i] = nullptr;
}

// Drops the call tree: no slot has a node or a context slot, context slots are free again, and
// the node buffer and the stack are empty.
void resetNestingInfo() noexcept {
    for (int i = 0; i < kSlots; ++i) {
        if (s.isContext[i])
            freeContextSlot(i);
        s.timerInfo[i] = TtimerInfo{nullptr, -1};
    }
    s.nextNestingInfo = 0;
    s.currentNestingLevel = 0;
    std::fill(std::begin(s.nestingLevelStack), std::end(s.nestingLevelStack), nullptr);
}

// The original slot whose chain of context slots leads to `i`.
int chainHead(int i) noexcept {
    for (int steps = 0; steps < kSlots && s.isContext[i]; ++steps) {
        int owner = -1;
        for (int k = 0; k < kSlots && owner < 0; ++k)
            if (s.timerInfo[k].fContextSlot == i)
                owner = k;
        if (owner < 0)
            break;
        i = owner;
    }
    return i;
}

// Sums a figure over slot `i` and, when asked, its chain of context slots. The step limit guards
// against a cycle, which the tables never hold.
template <class Figure> double chainSum(int i, unsigned char withContexts, Figure figure) {
    if (!isSlot(i))
        return 0.0;
    double sum = 0.0;
    for (int steps = 0; steps < kSlots && isSlot(i); ++steps) {
        sum += figure(i);
        if (!withContexts)
            break;
        i = s.timerInfo[i].fContextSlot;
    }
    return sum;
}

void push(TnestingInfo* node) noexcept {
    s.nestingLevelStack[s.currentNestingLevel++] = node;
    s.nestingLevelStack[s.currentNestingLevel] = node->fFirstChild;
}

// Measures one startNested/stopNested pair: 100000 of them inside a timer of their own, on two
// borrowed slots and nodes that are given back afterwards, with the caller's stack set aside.
void estimateTimerOverhead() {
    const int a = nextVacantSlot();
    if (a < 0)
        return; // nothing to borrow: the estimate stays 0 and the reports show no overhead share
    s.names[a] = "overhead"; // a constant name marks the slot taken and allocates nothing
    const int b = nextVacantSlot();
    if (b < 0 || s.nextNestingInfo + 2 > kNodes) {
        s.names[a] = nullptr;
        return;
    }
    s.names[b] = "overhead pair";

    TnestingInfo* savedStack[kStackSize];
    std::copy(std::begin(s.nestingLevelStack), std::end(s.nestingLevelStack), savedStack);
    const int savedLevel = s.currentNestingLevel;
    const uint64_t savedUntimed = s.untimedDepth;
    const int savedNodes = s.nextNestingInfo;
    const int savedNext = s.nextTimer;
    s.currentNestingLevel = 0;
    s.nestingLevelStack[0] = nullptr;
    s.untimedDepth = 0;

    TnestedTimers::startNested(a);
    TnestingInfo* outer = s.timerInfo[a].fNode;
    for (int n = 0; n < kOverheadPairs; ++n) {
        TnestedTimers::startNested(b);
        TnestedTimers::stopNested();
        // Discard b's node so that every pair takes the path of a first call.
        s.timerInfo[b].fNode = nullptr;
        --s.nextNestingInfo;
        outer->fFirstChild = nullptr;
        s.nestingLevelStack[1] = nullptr;
    }
    TnestedTimers::stopNested();
    s.perCallTimerOverhead = s.cumtime[a] / kOverheadPairs;

    for (int i : {a, b}) {
        clearFigures(i);
        s.timerInfo[i] = TtimerInfo{nullptr, -1};
        s.names[i] = nullptr;
    }
    std::copy(std::begin(savedStack), std::end(savedStack), s.nestingLevelStack);
    s.currentNestingLevel = savedLevel;
    s.untimedDepth = savedUntimed;
    s.nextNestingInfo = savedNodes;
    s.nextTimer = savedNext;
}

// A row's description: the depth mark ("." at depth 1, the depth right-aligned in `depth`
// characters and "." deeper) or, for flat rows (depth 0), "slot) ", then the name, then '.'
// leaders to the end of the field.
void label(char (&text)[kLabelSize], int depth, int slot, const char* name) {
    if (!name)
        name = kUnknownName;
    int length;
    if (depth == 0)
        length = std::snprintf(text, kLabelSize, "%d) %s", slot, name);
    else if (depth == 1)
        length = std::snprintf(text, kLabelSize, ".%s", name);
    else
        length = std::snprintf(text, kLabelSize, "%*d.%s", depth, depth, name);
    length = std::clamp(length, 0, kLabelSize - 1);
    std::fill(text + length, text + kLabelSize - 1, '.');
    text[kLabelSize - 1] = '\0';
}

// The description a slot's callback writes, always terminated within the buffer.
void describe(int slot, char (&text)[TnestedTimers::kDescriptionSize]) {
    std::fill(std::begin(text), std::end(text), '\0');
    s.callback[slot](text);
    text[TnestedTimers::kDescriptionSize - 1] = '\0';
}

void title_(int order) {
    if (order == 0) {
        const char* format = "%3s %-30s %10s %10s %6s %6s\n";
        std::printf(format, "Idx", "Description", "Cumulative", "Average", "Count", "Recursns");
        std::printf(format, "---", "-----------", "----------", "-------", "-----", "--------");
    } else if (order == 3) {
        const char* format = "%-45s %10s%6s %7s %6s\n";
        std::printf(format, "Description", "Time  ", "Tot %", "Count", "Tim%");
        std::printf(format, "-----------", "------", "-----", "-----", "----");
    } else {
        const char* format = "%-45s %9s%6s %6s %5s %4s\n";
        std::printf(format, "Description", "Time  ", "Tot %", "Lev %", "Count", "Tim%");
        std::printf(format, "-----------", "------", "-----", "-----", "-----", "----");
    }
}

// A flat row for slot `i`.
void format_(int i) {
    char text[kLabelSize];
    label(text, 0, i, s.names[i]);
    if (s.callback[i]) {
        char description[TnestedTimers::kDescriptionSize];
        describe(i, description);
        std::printf("%3d*%-30.30s %-50s\n", i, text, description);
        return;
    }
    char average[32];
    std::snprintf(average, sizeof average, "%10.5f", s.cumtime[i] / s.cumcount[i]);
    std::printf("%3d %-30.30s %10.5f %10s %6d %6d\n", i, text, s.cumtime[i], average,
                static_cast<int>(s.cumcount[i]), static_cast<int>(s.nRecursions[i]));
}

double percent(double part, double whole) noexcept {
    return whole > 0.0 ? 100.0 * part / whole : 0.0;
}

// One row of a nested report.
struct Trow {
    int fSlot;                 // -1 for the OTHER row
    const TnestingInfo* fNode; // whose children follow the row (orders 1 and 2)
    double fTime;
    double fCount;
    bool fRecursed;
    bool fLeaf;
};

// A nested row at `depth`; `levelTime` is the enclosing timer's time (the top-level total at the
// top), `total` the time of the whole top level.
void format_(const Trow& row, int depth, int order, double levelTime, double total) {
    char text[kLabelSize];
    label(text, depth, row.fSlot, row.fSlot < 0 ? "OTHER" : s.names[row.fSlot]);
    if (row.fSlot >= 0 && s.callback[row.fSlot]) {
        char description[TnestedTimers::kDescriptionSize];
        describe(row.fSlot, description);
        std::printf("%-45.45s %-40s\n", text, description);
        return;
    }
    const double overhead =
        row.fTime > 0.0 ? 100.0 * row.fCount * s.perCallTimerOverhead / row.fTime : 0.0;
    const char leaf = row.fLeaf ? '*' : ' ';
    const char recursed = row.fRecursed ? 'R' : ' ';
    const int count = static_cast<int>(row.fCount);
    if (order == 3)
        std::printf("%-45.45s %10.4f%c%6.2f %7d%c%6.2f\n", text, row.fTime, leaf,
                    percent(row.fTime, total), count, recursed, overhead);
    else
        std::printf("%-45.45s %8.4f%c%6.2f %6.2f %5d%c%4.2f\n", text, row.fTime, leaf,
                    percent(row.fTime, total), percent(row.fTime, levelTime), count, recursed,
                    overhead);
}

// Larger time first; stable sorting keeps first-call order among equal times.
bool compare_(const Trow& a, const Trow& b) {
    return a.fTime > b.fTime;
}

// Every node below `top`, depth first, in first-call order.
void collectAllNestedTimers(const TnestingInfo* top, std::vector<const TnestingInfo*>& nodes) {
    for (const TnestingInfo* child = top->fFirstChild; child; child = child->fNext) {
        nodes.push_back(child);
        collectAllNestedTimers(child, nodes);
    }
}

// The rows for the timers below the top-level node `top` in the totals order: each chain of
// context slots once, with the figures of the whole chain.
void numNestedTimerCalls(const TnestingInfo* top, std::vector<Trow>& rows) {
    std::vector<const TnestingInfo*> nodes;
    collectAllNestedTimers(top, nodes);
    bool listed[kSlots] = {};
    for (const TnestingInfo* node : nodes) {
        const int head = chainHead(node->fSlot);
        if (listed[head])
            continue;
        listed[head] = true;
        bool leaf = true;
        for (int i = head, steps = 0; isSlot(i) && steps < kSlots;
             i = s.timerInfo[i].fContextSlot, ++steps)
            if (s.timerInfo[i].fNode && s.timerInfo[i].fNode->fFirstChild)
                leaf = false;
        rows.push_back(Trow{head, nullptr, TnestedTimers::getTime(head, 1),
                            TnestedTimers::getCount(head, 1),
                            TnestedTimers::getRecursions(head, 1) > 0, leaf});
    }
}

// Lists a level: the siblings from `first` (or, for the totals order below the top, the
// summary of the subtree of `parent`), an OTHER row for the time they leave uncovered, and
// under each row its children one level deeper.
void dumpNested(const TnestingInfo* first, const TnestingInfo* parent, int depth, int order,
                double total) {
    std::vector<Trow> rows;
    if (order == 3 && parent) {
        numNestedTimerCalls(parent, rows);
    } else {
        for (const TnestingInfo* node = first; node; node = node->fNext) {
            const int i = node->fSlot;
            rows.push_back(Trow{i, node, s.cumtime[i], static_cast<double>(s.cumcount[i]),
                                s.nRecursions[i] > 0, node->fFirstChild == nullptr});
        }
    }
    const double levelTime = parent ? s.cumtime[parent->fSlot] : total;
    if (parent && order >= 2) {
        double covered = 0.0;
        for (const Trow& row : rows)
            covered += row.fTime;
        const double other = levelTime - covered;
        if (other > 0.01 * total)
            rows.push_back(Trow{-1, nullptr, other, 0.0, false, false});
    }
    if (order >= 2)
        std::stable_sort(rows.begin(), rows.end(), compare_);
    for (const Trow& row : rows) {
        format_(row, depth, order, levelTime, total);
        if (!row.fNode || !row.fNode->fFirstChild)
            continue;
        if (order == 3)
            dumpNested(nullptr, row.fNode, depth + 1, order, total);
        else
            dumpNested(row.fNode->fFirstChild, row.fNode, depth + 1, order, total);
    }
}

} // namespace

int TnestedTimers::getIndex(const char* name, Tcallback callback) {
    init_();
    if (name)
        for (int i = 0; i < kSlots; ++i)
            // A context slot shares its original's name; the original heads the chain.
            if (s.names[i] && !s.isContext[i] && std::strcmp(s.names[i], name) == 0) {
                s.callback[i] = callback;
                return i;
            }
    return getNextIndex(name, callback);
}

int TnestedTimers::getNextIndex(const char* name, Tcallback callback) {
    init_();
    for (int k = 0; k < kSlots; ++k) {
        const int i = (s.nextTimer + k) % kSlots;
        if (!isFree(i))
            continue;
        s.nextTimer = (i + 1) % kSlots;
        setName(i, name);
        s.callback[i] = callback;
        return i;
    }
    return -1;
}

void TnestedTimers::start(int i) {
    if (!isSlot(i))
        return;
    if (s.nStacked[i] == 0) {
        s.nStacked[i] = 1;
        s.mytimers[i] = pollTimer();
    } else {
        ++s.nRecursions[i];
        ++s.nStacked[i];
    }
}

double TnestedTimers::stop(int i) {
    // An unmatched stop would count an interval from a stale start (or from the -1 of a reset).
    if (!isSlot(i) || s.nStacked[i] == 0)
        return 0.0;
    // The monotonic clock in seconds does not wrap, so a difference is never negative and needs
    // none of the correction that a wrapping millisecond counter would.
    const double end = pollTimer();
    const double elapsed = end - s.mytimers[i];
    if (--s.nStacked[i] == 0) {
        ++s.cumcount[i];
        s.cumtime[i] += elapsed;
        // The same start and end as the total, so the timeline's durations add up to it.
        if (Ttimeline::isRecording())
            Ttimeline::addInterval("nestedTimer", s.names[i] ? s.names[i] : "UNKNOWN",
                                   s.mytimers[i], end);
    }
    return elapsed;
}

void TnestedTimers::startNested(int i) {
    if (!isSlot(i))
        return;
    if (s.untimedDepth > 0) {
        ++s.untimedDepth;
        return;
    }
    TnestingInfo* parent =
        s.currentNestingLevel > 0 ? s.nestingLevelStack[s.currentNestingLevel - 1] : nullptr;
    // Find the slot of this timer for this parent, following (and extending) the chain of
    // context slots. A parent of the timer's own slot is a recursion, timed in that slot.
    while (s.timerInfo[i].fNode && s.timerInfo[i].fNode->fParent != parent &&
           !(parent && parent->fSlot == i)) {
        int context = s.timerInfo[i].fContextSlot;
        if (context < 0) {
            context = nextVacantSlot();
            if (context < 0) {
                s.untimedDepth = 1;
                return;
            }
            s.nextTimer = (context + 1) % kSlots;
            s.names[context] = s.names[i];
            s.callback[context] = nullptr;
            s.ownsName[context] = false;
            s.isContext[context] = true;
            s.timerInfo[context] = TtimerInfo{nullptr, -1};
            s.timerInfo[i].fContextSlot = context;
        }
        i = context;
    }
    if (s.nStacked[i] > 0) {
        start(i); // a recursion: the level stays
        return;
    }
    if (s.currentNestingLevel >= kStackSize - 1) {
        s.untimedDepth = 1; // cannot happen with one node per slot; kept as a guard
        return;
    }
    TnestingInfo* node = s.timerInfo[i].fNode;
    if (!node) {
        if (s.nextNestingInfo >= kNodes) {
            s.untimedDepth = 1;
            return;
        }
        node = &s.nestingInfoBuffer[s.nextNestingInfo++];
        *node = TnestingInfo{i, parent, nullptr, nullptr};
        if (TnestingInfo* after = s.nestingLevelStack[s.currentNestingLevel]) {
            node->fNext = after->fNext;
            after->fNext = node;
        } else if (parent) {
            node->fNext = parent->fFirstChild;
            parent->fFirstChild = node;
        }
        s.timerInfo[i].fNode = node;
    }
    push(node);
    start(i);
}

double TnestedTimers::stopNested() {
    if (s.untimedDepth > 0) {
        --s.untimedDepth;
        return 0.0;
    }
    if (s.currentNestingLevel == 0)
        return 0.0;
    const int i = s.nestingLevelStack[s.currentNestingLevel - 1]->fSlot;
    const double elapsed = stop(i);
    // The popped entry stays in the stack as the node after which the next sibling is linked.
    if (s.nStacked[i] == 0)
        --s.currentNestingLevel;
    return elapsed;
}

void TnestedTimers::reset() {
    if (isRunning())
        return;
    reset(0, kSlots - 1);
    resetNestingInfo();
}

void TnestedTimers::reset(int i) {
    reset(i, i);
}

void TnestedTimers::reset(int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, kSlots - 1);
    for (int i = first; i <= last; ++i)
        clearFigures(i);
}

double TnestedTimers::getTime(int i, unsigned char withContexts) {
    return chainSum(i, withContexts, [](int k) { return s.cumtime[k]; });
}

double TnestedTimers::getCount(int i, unsigned char withContexts) {
    return chainSum(i, withContexts, [](int k) { return static_cast<double>(s.cumcount[k]); });
}

double TnestedTimers::getRecursions(int i, unsigned char withContexts) {
    return chainSum(i, withContexts, [](int k) { return static_cast<double>(s.nRecursions[k]); });
}

double TnestedTimers::perCallOverhead() {
    return s.perCallTimerOverhead;
}

void TnestedTimers::dump(TdumpOrder order) {
    const int kind = static_cast<int>(order);
    if (kind < 0 || kind > 3 || (kind > 0 && isRunning()))
        return;
    if (s.perCallTimerOverhead == 0.0)
        estimateTimerOverhead();
    if (kind == 0) {
        title_(0);
        for (int i = 0; i < kSlots; ++i)
            if (s.names[i] && s.cumcount[i] > 0)
                format_(i);
        return;
    }
    title_(kind);
    if (s.nextNestingInfo > 0) {
        // The first node taken after a reset is a top-level one, and its siblings are the rest.
        const TnestingInfo* top = &s.nestingInfoBuffer[0];
        double total = 0.0;
        for (const TnestingInfo* node = top; node; node = node->fNext)
            total += s.cumtime[node->fSlot];
        dumpNested(top, nullptr, 1, kind, total);
    }
    bool titled = false;
    for (int i = 0; i < kSlots; ++i) {
        if (!s.names[i] || s.cumcount[i] == 0 || s.timerInfo[i].fNode)
            continue;
        if (!titled)
            title_(0);
        titled = true;
        format_(i);
    }
}

namespace foundation::detail {

void forgetNestedTimers() {
    for (int i = 0; i < kSlots; ++i)
        if (s.ownsName[i])
            delete[] s.names[i];
    s = Tstate();
}

} // namespace foundation::detail
