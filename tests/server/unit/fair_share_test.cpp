// Places shared per key: one key is refused past its share while other keys still get in, and
// a refusal holds nothing.

#include "support/fair_share.h"

#include <gtest/gtest.h>

#include <vector>

namespace tessavane::server {
namespace {

struct Step {
    std::vector<ShareKey> keys;
    ShareAdmission expected;
    bool give_back_first = false;  // gives back the first step's place before this take
};

TEST(FairShare, OneKeyHoldsAtMostItsShareAndOthersStillFindRoom) {
    const ShareKey from_a{"address:a", 2};
    const ShareKey from_b{"address:b", 2};
    const ShareKey from_c{"address:c", 2};
    const ShareKey from_d{"address:d", 2};
    const ShareKey of_x{"account:x", 2};
    const ShareKey of_y{"account:y", 2};
    const ShareKey of_z{"account:z", 2};
    const ShareKey of_w{"account:w", 2};

    FairShare places(4);
    const std::vector<Step> steps = {
        {{from_a, of_x}, ShareAdmission::admitted},
        {{from_a, of_y}, ShareAdmission::admitted},
        {{from_a, of_z}, ShareAdmission::over_share},  // the address holds its two
        {{from_b, of_x}, ShareAdmission::admitted},
        {{from_c, of_x}, ShareAdmission::over_share},  // the account holds its two
        {{from_c, of_z}, ShareAdmission::admitted},    // the refusals above took nothing from z or c
        {{from_d, of_w}, ShareAdmission::full},
        {{from_a, of_z}, ShareAdmission::admitted, true},
        {{from_d, of_w}, ShareAdmission::full},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].give_back_first) places.give_back(steps[0].keys);
        EXPECT_EQ(places.take(steps[i].keys), steps[i].expected) << "step " << i;
    }
}

}  // namespace
}  // namespace tessavane::server
