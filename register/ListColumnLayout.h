#pragma once

#include <vector>

// How the record list's visible columns share the grid's width.
struct ListColumnSpace {
    int width = 0;          // the column's width now (or the width its contents want)
    int minimum = 0;        // never narrower: its title must show whole
    bool stretches = false; // a long text column, which takes the spare width or gives it up
};

// The columns' widths once they are to fill `available` pixels: the stretching columns
// take what is spare, or give up what is missing, in proportion to their widths, none
// below its minimum; the other columns keep their widths. The result sums to `available`
// unless even the minimums do not fit (the grid then scrolls sideways) or nothing stretches.
std::vector<int> FitListColumns(const std::vector<ListColumnSpace> &columns, int available);
