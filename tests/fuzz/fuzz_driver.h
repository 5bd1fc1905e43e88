// Runs a fuzz entry (LLVMFuzzerTestOneInput) over its seeds and over inputs
// mutated from them with a fixed random seed, so that every run of the tests
// tries the same inputs. The entry aborts on a broken invariant; the
// sanitizers catch the rest.
#pragma once

#include <string>
#include <vector>

// The target's seeds, given by the target's seeds file.
std::vector<std::string> fuzzSeeds();
