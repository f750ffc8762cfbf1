// 4:2:0 line plans of the output line writers.
#include "formatters/line_plan.h"

namespace lineplan {

PlanSpec SpecOf(PlanTable table, uint32_t divisor, uint32_t count, const BlockPlacementRecord& record) {
    PlanSpec spec;
    spec.table = table;
    spec.divisor = divisor;
    spec.count = count;
    spec.pairing = record.chromaPairing != 0;
    spec.perLine = record.chromaRowPerLine == 1;
    spec.topEdge = record.topEdge != 0;
    spec.bottomEdge = record.bottomEdge != 0;
    return spec;
}

uint32_t PlanRowCount(const PlanSpec& s) {
    if (s.divisor == 4) return s.count / 2;
    return s.perLine ? s.count : 2 * (s.count / 2);
}

PlanRow PlanRowOf(const PlanSpec& s, uint32_t row) {
    const int32_t r = static_cast<int32_t>(row);
    const int32_t n = static_cast<int32_t>(s.count);
    const bool last = row + 1 == PlanRowCount(s);
    const bool semi = s.table == PlanTable::kSemiPlanar;
    PlanRow p;
    auto one = [&](int32_t c) {
        p.chromaA = c;
        p.average = false;
    };
    auto avg = [&](int32_t a, int32_t b) {
        p.chromaA = a;
        p.chromaB = b;
        p.average = true;
    };
    if (s.divisor == 4) {
        p.luma = 4 * r;
        if (!s.pairing) {
            one(2 * r);
        } else if (s.perLine) {
            avg(2 * r - 1, 2 * r);
        } else if (r == 0 && (!semi || s.topEdge)) {
            one(0);
        } else {
            avg(2 * r - 2, 2 * r);
        }
    } else {
        p.luma = 2 * r;
        const bool even = (r & 1) == 0;
        if (s.divisor == 1) {
            if (s.perLine && !s.pairing) {
                one(r);
            } else if (s.perLine) {
                if (last && s.bottomEdge && s.table == PlanTable::kRgb10Lines) one(r);
                else if (last && s.bottomEdge && s.table != PlanTable::kRgb8Lines) one(r - 1);
                else avg(r - 1, r);
            } else if (!s.pairing) {
                // Past the last given row the bottom-edge rule stands in.
                if (even) one(r);
                else if (last && (s.bottomEdge || r + 1 >= n)) one(r - 1);
                else avg(r - 1, r + 1);
            } else {
                if (!even) one(r - 1);
                else if (r == 0 && s.topEdge) one(0);
                else avg(r - 2, r);
            }
        } else {  // divisor 2
            if (s.perLine && !s.pairing) {
                one(r);
            } else if (s.perLine) {
                if (!semi) one(r - 1);
                else if (last) one(s.bottomEdge ? n - 2 : n - 1);
                else one(r);
            } else if (!s.pairing) {
                if (even) {
                    one(r);
                } else if (last && (s.bottomEdge || r + 1 >= n)) {
                    if (semi) {
                        p.luma = 2 * n - 2;
                        one(n - 2);
                    } else {
                        one(r - 1);
                    }
                } else {
                    one(r + 1);
                }
            } else {
                one(even ? r : r - 1);
            }
        }
    }
    // Only given rows are read: rows before the first take the first, rows past the last
    // the last.
    auto clamp = [n](int32_t c) { return c < 0 ? 0 : (c > n - 1 ? (n > 0 ? n - 1 : 0) : c); };
    p.chromaA = clamp(p.chromaA);
    p.chromaB = p.average ? clamp(p.chromaB) : p.chromaA;
    if (p.luma < 0) p.luma = 0;
    return p;
}

uint32_t SemiPlanarPlan::Lines() const {
    if (planes420) return PlanRowCount(spec);
    return divisor == 4 ? count / 2 : count;
}

SemiPlanarRows SemiPlanarPlan::Rows(uint32_t line) const {
    if (planes420) {
        const PlanRow p = PlanRowOf(spec, line);
        return {p.luma, p.chromaA, p.chromaB, p.average};
    }
    int32_t r = static_cast<int32_t>(line);
    if (divisor == 1) r *= 2;
    else if (divisor == 2) r = halveStep ? r : 2 * r;
    else r = halveStep ? 2 * r : 4 * r;
    return {r, r, r, false};
}

SemiPlanarPlan MakeSemiPlanarPlan(bool planes420, uint32_t divisor, bool halveStep, uint32_t lineCount,
                                  const BlockPlacementRecord& record, bool edgesAlways) {
    SemiPlanarPlan plan;
    plan.planes420 = planes420;
    plan.divisor = divisor;
    plan.count = lineCount;
    plan.halveStep = halveStep && divisor != 1;
    plan.spec = SpecOf(PlanTable::kSemiPlanar, divisor, lineCount, record);
    plan.spec.topEdge = plan.spec.topEdge || edgesAlways;
    plan.spec.bottomEdge = plan.spec.bottomEdge || edgesAlways;
    return plan;
}

}  // namespace lineplan
