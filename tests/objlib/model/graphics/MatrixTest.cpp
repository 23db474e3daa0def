/*
 * Builds arrays of numbers and checks the six matrix elements that CreateFromArray takes from
 * them. A missing or too short array yields the identity, and elements past the sixth are ignored.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "objlib/cos/objects/Containers.h"
#include "objlib/model/graphics/Matrix.h"

namespace objlib::test {
namespace {

TEST(ModelMatrix, ArraysOfSixNumbersAndTheIdentityOtherwise) {
  struct TCase {
    const char* Name;
    std::vector<double> Values;  // the array's numbers; empty with NoArray for a null object
    bool NoArray;
    std::array<double, 6> Want;
  };
  const TCase Cases[] = {
      {"no object", {}, true, {1, 0, 0, 1, 0, 0}},
      {"five numbers", {2, 0, 0, 2, 5}, false, {1, 0, 0, 1, 0, 0}},
      {"six numbers", {0.001, 0, 0, 0.001, 3, -4}, false, {0.001, 0, 0, 0.001, 3, -4}},
      {"seven numbers", {2, 1, -1, 2, 10, 20, 99}, false, {2, 1, -1, 2, 10, 20}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TvnPDArray Array(nullptr);
    for (double V : C.Values) Array.Add(std::make_unique<TvnPDReal>(V));
    // Even a null array must give a matrix object, so callers get the identity and not a null.
    const auto M = TvnPDMatrix::CreateFromArray(C.NoArray ? nullptr : &Array);
    ASSERT_NE(M, nullptr);
    EXPECT_EQ((std::array<double, 6>{M->A, M->B, M->C, M->D, M->E, M->F}), C.Want);
  }
}

TEST(ModelMatrix, ElementsThatAreNoNumbersCountAsZero) {
  TvnPDArray Array(nullptr);
  Array.Add(std::make_unique<TvnPDInteger>(3));
  Array.Add(std::make_unique<TvnPDName>("x"));
  // Fills places three to six with 1 to 4. The name in the second place still counts towards the
  // six, so the matrix is read and not replaced by the identity.
  for (int I = 0; I < 4; ++I) Array.Add(std::make_unique<TvnPDInteger>(I + 1));
  const auto M = TvnPDMatrix::CreateFromArray(&Array);
  EXPECT_EQ((std::array<double, 6>{M->A, M->B, M->C, M->D, M->E, M->F}), (std::array<double, 6>{3, 0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace objlib::test
