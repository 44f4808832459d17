#include "platform/MacKeyMap.h"

#include <utility>

namespace {
// keysym values from X11/keysymdef.h
constexpr std::pair<quint16, quint32> table[] = {
    {0, 0x61},     {1, 0x73},     {2, 0x64},     {3, 0x66},     {4, 0x68},     {5, 0x67},
    {6, 0x7a},     {7, 0x78},     {8, 0x63},     {9, 0x76},     {11, 0x62},    {12, 0x71},
    {13, 0x77},    {14, 0x65},    {15, 0x72},    {16, 0x79},    {17, 0x74},    {18, 0x31},
    {19, 0x32},    {20, 0x33},    {21, 0x34},    {22, 0x36},    {23, 0x35},    {24, 0x3d},
    {25, 0x39},    {26, 0x37},    {27, 0x2d},    {28, 0x38},    {29, 0x30},    {30, 0x5d},
    {31, 0x6f},    {32, 0x75},    {33, 0x5b},    {34, 0x69},    {35, 0x70},    {36, 0xff0d},
    {37, 0x6c},    {38, 0x6a},    {39, 0x27},    {40, 0x6b},    {41, 0x3b},    {42, 0x5c},
    {43, 0x2c},    {44, 0x2f},    {45, 0x6e},    {46, 0x6d},    {47, 0x2e},    {48, 0xff09},
    {49, 0x20},    {50, 0x60},    {51, 0xff08},  {53, 0xff1b},  {96, 0xffc2},  {97, 0xffc3},
    {98, 0xffc4},  {99, 0xffc0},  {100, 0xffc5}, {101, 0xffc6}, {103, 0xffc8}, {109, 0xffc7},
    {111, 0xffc9}, {114, 0xff6a}, {115, 0xff50}, {116, 0xff55}, {117, 0xffff}, {118, 0xffc1},
    {119, 0xff57}, {120, 0xffbf}, {121, 0xff56}, {122, 0xffbe}, {123, 0xff51}, {124, 0xff53},
    {125, 0xff54}, {126, 0xff52}, {76, 0xff8d},  {105, 0xffca}, {107, 0xffcb}, {113, 0xffcc},
    {106, 0xffcd}, {64, 0xffce},  {79, 0xffcf},  {80, 0xffd0},
};
} // namespace

namespace MacKeyMap {

std::optional<quint32> keysymForKeyCode(quint16 virtualKeyCode)
{
    for (const auto& [code, keysym] : table) {
        if (code == virtualKeyCode)
            return keysym;
    }
    return std::nullopt;
}

std::optional<quint16> keyCodeForKeysym(quint32 keysym)
{
    // Upper-case letters map to the same key as their lower-case form.
    if (keysym >= 0x41 && keysym <= 0x5a)
        keysym += 0x20;
    for (const auto& [code, sym] : table) {
        if (sym == keysym)
            return code;
    }
    return std::nullopt;
}

} // namespace MacKeyMap
