// Whether an installed version is current against the newest one.
#pragma once

#include <QString>

// SOFT_STATE_LATEST (3) or SOFT_STATE_NEED_UPDATE (2), decided in this order:
//  - installed empty: 2; both texts equal: 3; different counts of '.': 2;
//  - one dot: both read as single-precision decimals (text that does not parse reads
//    0): newest greater gives 2, else 3, so 1.10 is older than 1.9;
//  - two or three dots: the fields read as base-10 ints (0 when they do not parse),
//    compared from the left; the first that differs decides, all equal gives 3;
//  - no dot, or four or more: 2.
// Keeps no state; safe on any thread.
int CompareVersion(const QString& installed, const QString& newest);
