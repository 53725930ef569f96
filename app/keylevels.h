// The digit a key types, whatever the keyboard's layout and Shift: Shift+1
// on a US layout comes as "!", the unshifted 1 of a French one as "&", yet
// both are the key of 1.
#pragma once

class QKeyEvent;

// 0 to 9, or -1 when the key types no digit at either Shift level.
int typedDigit(const QKeyEvent* event);
