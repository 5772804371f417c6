#pragma once
// The program's version: shown in the banner and written into every Via
// line the program stamps.

inline constexpr const char* programVersion = "0.0.3";
