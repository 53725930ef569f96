// Registers every node class of the program with Coin's type system. Safe to
// call more than once.
#pragma once

void registerNodeClasses();
