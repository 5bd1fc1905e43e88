// Runs a fuzz entry (LLVMFuzzerTestOneInput) over its seeds and over inputs
// mutated from them with a fixed random seed, so that every run of the tests
// tries the same inputs. The entry aborts on a broken invariant; the
// sanitizers catch the rest.
#pragma once

#include <string>
#include <vector>

// The target's seeds, given by the target's seeds file.
std::vector<std::string> fuzzSeeds();

// A screen script cut into scripts of whole screens and popups (with the
// lines before the first), each at most `most` bytes but for a block longer
// than that by itself: small seeds that still read as scripts.
inline std::vector<std::string> scriptPieces(const std::string& script, size_t most) {
    std::vector<std::string> pieces(1);
    std::string block;
    for (size_t at = 0; at < script.size();) {
        size_t end = script.find('\n', at);
        end = end == std::string::npos ? script.size() : end + 1;
        std::string line = script.substr(at, end - at);
        at = end;
        block += line;
        if (line.rfind("end screen", 0) != 0 && line.rfind("end popup", 0) != 0 &&
            at < script.size())
            continue;
        if (!pieces.back().empty() && pieces.back().size() + block.size() > most)
            pieces.emplace_back();
        pieces.back() += block;
        block.clear();
    }
    return pieces;
}
