// Test-side models of the alternate coders' rate control, written from their rules: the step
// ladder and QNO step table, the two bit estimates, the macroblock quantiser choice, the segment
// lambda search and the Lagrangian list search. They share no code with the codec (the code
// lengths come from the oracle's own code book).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/segment/segment_encode_oracle.h"

namespace altmodel {

using segenc_oracle::PairLength;

// Step that class 0-3 means at each QNO (-1: not offered).
inline const int kQnoStepTable[16][4] = {
    {5, 7, 8, 8}, {5, 6, 8, 7}, {4, 6, 7, 7}, {4, 5, 7, 6},  {3, 5, 6, 6},   {3, 4, 6, 5},
    {2, 4, 5, 5}, {2, 3, 5, 4}, {1, 3, 4, 4}, {0, 2, 4, 3},  {0, 2, 3, 3},   {0, 1, 3, 2},
    {0, -1, 2, 2}, {0, -1, 2, 1}, {0, -1, 1, 0}, {0, -1, -1, 0},
};
// Area shifts of each step.
inline const int kStepShifts[9][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 2}, {1, 1, 2, 2},
                                      {1, 2, 2, 3}, {2, 2, 3, 3}, {2, 3, 3, 4}, {3, 3, 4, 4}};
// Largest run with a code of its own, by amplitude 0-24.
inline const int kMaxRun[25] = {61, 14, 10, 8, 4, 4, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

inline int Area(int p) { return p <= 5 ? 0 : p <= 20 ? 1 : p <= 42 ? 2 : 3; }
inline int ZeroRun(int n) { return n >= 6 ? 13 : PairLength(n, 0); }

// Bit estimate of magnitudes at positions [first, end): whole-block form W or short form S.
inline int Estimate(const int* mag, int first, int end, bool whole) {
    int last = -1;
    for (int p = first; p < end; ++p)
        if (mag[p]) last = p;
    int bits = 0;
    for (int p = first; p <= last;) {
        if (mag[p]) {
            bits += mag[p] >= 23 ? 16 : PairLength(0, mag[p]);
            ++p;
            continue;
        }
        int q = p;
        while (!mag[q]) ++q;
        const int r = q - p, a = mag[q];
        if ((whole && r >= 13) || a >= 18) {
            bits += ZeroRun(r - 1);
            p = q;
        } else if (r >= kMaxRun[a]) {
            bits += whole ? PairLength(r - 1, 1) : ZeroRun(r);
            p = q;
        } else {
            bits += PairLength(r, a);
            p = q + 1;
        }
    }
    return bits;
}

// Magnitudes and squared error of a block at per-position shifts.
inline uint64_t QuantizeAt(const int16_t* c, const std::function<int(int)>& shift, int* mag) {
    uint64_t err = 0;
    mag[0] = 0;
    for (int p = 1; p < 64; ++p) {
        const int a = std::abs(static_cast<int>(c[p]));
        const int s = shift(p);
        mag[p] = a >> s;
        const uint64_t lost = static_cast<uint64_t>(a - ((a >> s) << s));
        err += lost * lost;
    }
    return err;
}

inline bool BigAmplitude(const int16_t* c) {
    for (int p = 1; p < 64; ++p)
        if (std::abs(static_cast<int>(c[p])) >= 256) return true;
    return false;
}

// Step tables of one segment (nine steps per block).
struct StepTables {
    int blocks = 30;
    int rate[30][9] = {};
    float dist[30][9] = {};
    bool flag[30] = {};
};

struct MacroblockChoice {
    int status = 0;
    float rate = 0, dist = 0;
    int qno = 0;
    int cls[6] = {}, step[6] = {};
};

// The macroblock quantiser choice for one lambda.
inline MacroblockChoice SelectQuantizer(const StepTables& t, int m, int n, float lambda, int qnoMin,
                                        const int* caps) {
    MacroblockChoice c;
    float J[6][9];
    for (int b = 0; b < n; ++b) {
        const int i = m * n + b;
        for (int k = 0; k < 9; ++k) {
            if (caps && k > caps[b]) {
                J[b][k] = static_cast<float>(16384 + k) + lambda * static_cast<float>(t.rate[i][k]);
            } else {
                if (t.dist[i][k] < 0 || t.rate[i][k] < 0) {
                    c.status = -30;
                    return c;
                }
                J[b][k] = t.dist[i][k] + lambda * static_cast<float>(t.rate[i][k]);
            }
        }
    }
    int qno = 0;
    if (qnoMin <= 15) {
        float best = 0;
        for (int q = 15; q >= qnoMin; --q) {
            float sum = 0;
            for (int b = 0; b < n; ++b) {
                float least = 0;
                bool any = false;
                for (int cl = 0; cl < 3; ++cl) {
                    const int s = kQnoStepTable[q][cl];
                    if (s < 0) continue;
                    if (!any || J[b][s] < least) least = J[b][s];
                    any = true;
                }
                sum += least;
            }
            if (q == 15 || sum < best) best = sum, qno = q;
        }
    }
    c.qno = qno;
    for (int b = 0; b < n; ++b) {
        const int i = m * n + b;
        int cls;
        if (t.flag[i]) {
            cls = 3;
        } else if (qno == 15) {
            cls = 0;
        } else {
            const float j0 = J[b][kQnoStepTable[qno][0]], j2 = J[b][kQnoStepTable[qno][2]];
            if (kQnoStepTable[qno][1] < 0) {
                cls = j0 < j2 ? 0 : 2;
            } else {
                const float j1 = J[b][kQnoStepTable[qno][1]];
                if (j1 > j0) cls = j0 < j2 ? 0 : 2;
                else if (qno == 10) cls = j2 < j1 ? 2 : 1;
                else cls = j1 < j2 ? 1 : 2;
            }
        }
        c.cls[b] = cls;
        c.step[b] = kQnoStepTable[qno][cls];
        c.rate += static_cast<float>(t.rate[i][c.step[b]]);
        c.dist += t.dist[i][c.step[b]];
    }
    return c;
}

inline float SlopeLambda(double dd, double dr) {
    const float slope = static_cast<float>(std::fabs(dd)) / static_cast<float>(std::fabs(dr));
    return static_cast<float>(static_cast<double>(slope) + 1e-20);
}

struct SegmentChoice {
    int status = 0;
    float lambda = 0;
    int total = 0;
    MacroblockChoice mb[5];
};

// The segment lambda search and its commit.
inline SegmentChoice SearchLambda(const StepTables& t, int n, int budget, const int* low, const int* high,
                                  const int* caps, const int* qnoMin, bool doFromStepZero) {
    SegmentChoice out;
    float ru = 0, du = 0, ro = 0, dov = 0;
    for (int i = 0; i < 5 * n; ++i) {
        if (t.rate[i][high[i]] == 10000 || t.rate[i][low[i]] == 10000) {
            out.status = -30;
            return out;
        }
        ru += static_cast<float>(t.rate[i][high[i]]);
        du += t.dist[i][high[i]];
        ro += static_cast<float>(t.rate[i][low[i]]);
        if (doFromStepZero) dov += t.dist[i][0];
    }
    auto capsOf = [&](int m) { return caps ? caps + m * n : nullptr; };
    const float kUnset = 1e10f;
    float lu = kUnset, lo = 0, prev = 0;
    for (int it = 0; it < 16; ++it) {
        if (ro == ru) {
            if (lu == kUnset) lu = 1.0f;
            break;
        }
        const float l = SlopeLambda(static_cast<double>(dov) - du, static_cast<double>(ro) - ru);
        if (std::fabs(static_cast<double>(l) - prev) < 0.001) break;
        prev = l;
        float r = 0, d = 0;
        for (int m = 0; m < 5; ++m) {
            const MacroblockChoice c = SelectQuantizer(t, m, n, l, qnoMin[m], capsOf(m));
            if (c.status) {
                out.status = c.status;
                return out;
            }
            r += c.rate;
            d += c.dist;
        }
        if (r == ru) break;
        if (r > budget) ro = r, dov = d, lo = l;
        else ru = r, du = d, lu = l;
    }
    float l;
    if (budget < ru) l = ru > ro ? lo : lu;
    else if (budget >= ro) l = ro > ru ? lo : lu;
    else l = lu == kUnset ? (lu + lo) * 0.5f : lu;
    if (l == kUnset) l = std::min(lo, lu);
    out.lambda = l;
    float total = 0;
    for (int m = 0; m < 5; ++m) {
        out.mb[m] = SelectQuantizer(t, m, n, l, qnoMin[m], capsOf(m));
        if (out.mb[m].status) {
            out.status = out.mb[m].status;
            return out;
        }
        total += out.mb[m].rate;
    }
    out.total = static_cast<int>(total);
    return out;
}

inline int QnoMinOf(int smallestHigh) {
    static const int kQnoMin[5] = {9, 8, 6, 4, 2};
    return smallestHigh < 5 ? kQnoMin[smallestHigh] : 0;
}

// Candidate lists of the list search.
struct Candidates {
    std::vector<bool> searched;
    std::vector<int> last;
    std::function<double(int, int)> rate, dist;
};

struct ListChoice {
    int status = 0;
    std::vector<int> choice;
    double total = 0;  // float or integer sum, as the search formed it
    bool noSearch = false;
};

// The list search with float (intSums false) or integer sums; a block with no candidate under
// the sentinel takes its last candidate and counts that candidate.
inline ListChoice ListSearch(const Candidates& c, int budget, bool intSums) {
    const int blocks = static_cast<int>(c.last.size());
    ListChoice out;
    out.choice.assign(blocks, 0);
    auto add = [&](double& sum, double v) {
        sum = intSums ? sum + v : static_cast<double>(static_cast<float>(sum) + static_cast<float>(v));
    };
    auto pick = [&](int i, float l) {
        float best = 100000.0f;
        int choice = -1;
        for (int j = 0; j <= c.last[i]; ++j) {
            const float cost = static_cast<float>(c.dist(i, j)) + l * static_cast<float>(c.rate(i, j));
            if (cost < best) best = cost, choice = j;
        }
        return choice < 0 ? c.last[i] : choice;
    };
    double ro = 0, dov = 0, ru = 0, du = 0;
    int searched = 0;
    for (int i = 0; i < blocks; ++i) {
        if (!c.searched[i]) continue;
        ++searched;
        add(ro, c.rate(i, 0));
        add(dov, c.dist(i, 0));
        add(ru, c.rate(i, c.last[i]));
        add(du, c.dist(i, c.last[i]));
    }
    if (ru > budget) {
        for (int i = 0; i < blocks; ++i) out.choice[i] = c.searched[i] ? c.last[i] : 0;
        out.total = ru;
        out.noSearch = true;
        return out;
    }
    const float kUnset = 1e10f;
    float lo = 0, lu = kUnset, prev = 0;
    for (int it = 0; it < 16; ++it) {
        if (ro == ru) break;
        const float l = SlopeLambda(dov - du, ro - ru);
        if (std::fabs(static_cast<double>(l) - prev) < 0.001) break;
        prev = l;
        double r = 0, d = 0;
        for (int i = 0; i < blocks; ++i) {
            if (!c.searched[i]) continue;
            const int j = pick(i, l);
            add(r, c.rate(i, j));
            add(d, c.dist(i, j));
        }
        if (r == ru) break;
        if (r > budget) ro = r, dov = d, lo = l;
        else ru = r, du = d, lu = l;
    }
    float l;
    if (budget >= ru && budget >= ro) l = ro <= ru ? lu : lo;
    else if (budget < ru && budget >= ro) l = lo;
    else if (ro > ru) l = lu != kUnset ? lu : lo + 1.0f;
    else l = lo;
    double total = 0;
    for (int i = 0; i < blocks; ++i) {
        if (!c.searched[i]) continue;
        out.choice[i] = pick(i, l);
        add(total, c.rate(i, out.choice[i]));
    }
    out.total = total;
    if (searched == 0 || total == 0) out.status = -30;
    return out;
}

// Dead-zone candidates of a block coded with per-position shifts: candidate 0 the block's
// saturated levels, then one per threshold 2t for t = t0..8 (t0 = 2^shift(1) / 2, t = 0 skipped;
// none at activity 0 or t0 > 8), each recounted from scratch with the dropped codes' squared
// errors replaced by their squared coefficients; distortions above activity / 4 weighted by
// 4096 / activity + 1 (double, then float; product in float, truncated).
struct DeadZoneModel {
    int count = 0;
    int threshold[9] = {};
    int rate[9] = {};
    int distortion[9] = {};
};
inline DeadZoneModel DeadZoneCandidatesOf(const int16_t* c, const int* shift, int activity) {
    std::vector<int> thresholds = {0};
    const int t0 = (1 << shift[1]) / 2;
    if (activity != 0 && t0 <= 8) {
        for (int t = t0; t <= 8; ++t)
            if (t != 0) thresholds.push_back(2 * t);
    }
    DeadZoneModel m;
    const float w = static_cast<float>(4096.0 / activity + 1.0);
    for (int T : thresholds) {
        int bits = 4, run = 0;
        long long d = 0;
        for (int p = 1; p < 64; ++p) {
            const int a = std::abs(static_cast<int>(c[p]));
            const int level = std::min(a >> shift[p], 255);
            if (level == 0) {
                ++run;
                continue;
            }
            if (a < T) {
                d += static_cast<long long>(a) * a;
                ++run;
                continue;
            }
            const long long e = a - (static_cast<long long>(level) << shift[p]);
            d += e * e;
            bits += PairLength(run, level);
            run = 0;
        }
        const bool weigh = activity != 0 && d > (activity >> 2);
        m.threshold[m.count] = T;
        m.rate[m.count] = bits;
        m.distortion[m.count] = weigh ? static_cast<int>(static_cast<float>(d) * w) : static_cast<int>(d);
        ++m.count;
    }
    return m;
}

// The dead-zone choice of a segment: the list search (float sums) over every block's candidates.
inline ListChoice DeadZoneChoice(const std::vector<DeadZoneModel>& blocks, int budget) {
    Candidates c;
    for (const DeadZoneModel& m : blocks) {
        c.searched.push_back(true);
        c.last.push_back(m.count - 1);
    }
    c.rate = [&blocks](int i, int j) { return static_cast<double>(blocks[i].rate[j]); };
    c.dist = [&blocks](int i, int j) { return static_cast<double>(blocks[i].distortion[j]); };
    return ListSearch(c, budget, false);
}

// The dead-zone choice of a segment coded at qno[macroblock] and cls[block]: each block's
// threshold (0 for candidate 0) into thresholds. With headerOnlyAtZero a block of activity 0
// has the single candidate (4 bits, distortion 0).
inline ListChoice SegmentDeadZoneChoice(const segenc_oracle::SegmentInput& in, const int* qno, const int* cls,
                                        int budget, bool headerOnlyAtZero, std::vector<int>* thresholds) {
    std::vector<DeadZoneModel> blocks;
    for (int i = 0; i < in.Blocks(); ++i) {
        int shift[64];
        for (int p = 0; p < 64; ++p) shift[p] = segenc_oracle::QuantShift(qno[i / in.blocksPerMacroblock], cls[i], p);
        DeadZoneModel m;
        if (headerOnlyAtZero && in.activity[i] == 0) {
            m.count = 1;
            m.rate[0] = 4;
        } else {
            m = DeadZoneCandidatesOf(in.coef + 64 * i, shift, in.activity[i]);
        }
        blocks.push_back(m);
    }
    ListChoice choice = DeadZoneChoice(blocks, budget);
    thresholds->clear();
    for (int i = 0; i < in.Blocks(); ++i) thresholds->push_back(blocks[i].threshold[choice.choice[i]]);
    return choice;
}

}  // namespace altmodel
