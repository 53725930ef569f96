// Two undo or redo outcomes agree in every figure the window shows.
#pragma once

#include "labelling/labelling.h"

#include <gtest/gtest.h>

inline void expectSame(const StrokeOutcome& got, const StrokeOutcome& want)
{
    EXPECT_EQ(got.done, want.done);
    EXPECT_EQ(got.points, want.points);
    EXPECT_EQ(got.refused, want.refused);
    EXPECT_EQ(got.more, want.more);
    EXPECT_EQ(got.outside, want.outside);
    EXPECT_EQ(got.older, want.older);
}
