#pragma once
// Colour arithmetic: blends of scalars and angles, RGB <-> HSV, and RGB <-> the polar
// form of BT.601 Y'UV (called HSL here: L the luma, H the angle of (U, V) in radians,
// S its length). Components in 0..1, hue of HSV in degrees. Plus the parsing of colour
// strings shared by the colour helpers.

#include <array>
#include <string>

extern "C" {
double blendScalar(double a, double b, double t);
/// Angles in degrees along the shorter way round, wrapped into 0..360.
double blendAngle(double a, double b, double t);
void RGBtoHSV(double r, double g, double b, double* h, double* s, double* v);
void HSVtoRGB(double h, double s, double v, double* r, double* g, double* b);
void RGBtoHSL(double r, double g, double b, double* h, double* s, double* l);
void HSLtoRGB(double h, double s, double l, double* r, double* g, double* b);
}

/// R, G, B, A in 0..1 of a colour string: ";"-separated decimals (2: grey and alpha,
/// 3: RGB, 4+: RGBA) or hexadecimal digits after an optional "#" (1, 2, 3, 4, 6 or 8
/// digits). Spaces are dropped and the letter O reads as 0. Anything else is opaque black.
std::array<double, 4> MQColorComponentsFromString(const std::string& string);

/// R, G, B, A of a hex colour string ("#" removed; 3 digits doubled; 6 digits opaque),
/// scanned like the system scanner (optional 0x, digits up to the first non-hex
/// character). A string without hex digits gives transparent black.
std::array<double, 4> MQColorComponentsFromHexString(const std::string& string);
