// KVCROSS.EXE: the calls between the two code segments, checked from inside a PC. crossing.cpp
// (the first segment) calls the functions below, which crossing2.cpp defines in the second;
// crossing.txt lists them, as platform/pc/crossings.txt lists the engine's.
#ifndef KORVANE_PLATFORM_PC_TEST_CROSSING_H
#define KORVANE_PLATFORM_PC_TEST_CROSSING_H

#include <cstdint>

namespace korvane {

struct tCrossRecord {  // returned by value: through a hidden pointer that the callee pops
  uint16_t Word;
  uint32_t Long;
  char aText[6];
};

typedef uint16_t (*tCrossBackFxn)(uint16_t Depth);

// No argument, a 16-bit result.
uint16_t Cross_NoArgs();
// Arguments of every width; writes what it received as text to pOut (a pointer into the data
// segment, like pText) and returns their sum, a 32-bit result.
int32_t Cross_Widths(int8_t A, uint8_t B, int16_t C, uint16_t D, int32_t E, uint32_t F, const char* pText, char* pOut);
// A record made of its arguments.
tCrossRecord Cross_Record(uint16_t Word, uint32_t Long, const char* pText);
// A 64-bit result, in EDX:EAX.
uint64_t Cross_Wide(uint32_t High, uint32_t Low);
// Calls pBack (a function of the first segment) with Depth, which calls Cross_Down again while
// Depth is not 0; returns the sum of the depths the chain went through.
uint16_t Cross_Down(tCrossBackFxn pBack, uint16_t Depth);
// Spins in the second segment until *pTicks (counted by an interrupt handler of the first
// segment) has grown by Count, at most Limit turns; returns the turns it took, 0 if it ran out.
uint32_t Cross_WaitTicks(volatile uint16_t* pTicks, uint16_t Count, uint32_t Limit);
// Reads the BIOS tick count through int 1Ah 00h, called from the second segment through int86x
// of the first; the carry flag's value at pCarry.
uint32_t Cross_BiosTicks(uint16_t* pCarry);

}  // namespace korvane

extern "C" {
// For the register check in assembly: returns its argument plus 1.
uint32_t kv_cross_plain(uint32_t Value);
}

#endif
