/*
 * Turns one list of style keys into a separate list for each of three versions, using the
 * preprocessor alone. A KEYS macro hands the table a column macro, which turns its version's cell
 * into a digit and, for a key the version has, the row's fields; the PICK macros branch on the
 * digit and call F once or not at all. Rows expand with nothing between them, so F supplies its
 * own semicolon, comma or braces. Row order fixes the order of members, written keys and key
 * names, while readKeys applies entries in the dictionary's order.
 */
#pragma once
// The one key table of the three style versions: every key a style file of any version
// may hold, once, with what each version makes of it.
//
//   X(F, name, SetterName, version 1, version 2, version 3)
//
// A version's column is IN(kind, default, range, meaning), LIKE_V1 (version 2 reads the
// key as version 1 does) or OUT (the version has no such key). Kinds: NUM (double, read as
// float), BOOL, INT (64-bit), STR, NAME (text left out of a written dictionary when empty),
// COLOR, and MODE_BLOB, MODE_PRE, MODE_PAPER, MODE_ALPHA, MODE_ACCENT (32-bit codes from the
// version's mode name tables). A default is evaluated inside the version's class. A range
// R(lo, hi) is what the version's filters can take (a number read from a file outside it
// is clamped into it; the defaults stand as they are); R_NONE for keys without one. Radii
// are in pixels at the base resolution, up to where a blur still means something (the
// earlier versions' blob radii reach a few hundred pixels); size factors stay where their
// squares fit in a frame; cycles count frames. Each version reads its keys in table order.
//
// MQ_LINEO_V1_KEYS(F), MQ_LINEO_V2_KEYS(F) and MQ_LINEO_V3_KEYS(F) call
// F(kind, name, SetterName, default, range, meaning) for each key of that version.

// clang-format off
#define MQ_LINEO_SETTINGS_TABLE(X, F) \
    X(F, filterName, FilterName, \
      IN(NAME, "", R_NONE, "the style's name; left out of a written dictionary when empty"), \
      IN(STR, "0", R_NONE, "the style's name"), \
      IN(STR, "", R_NONE, "the style's name, as the strip shows it")) \
    X(F, filterVersion, FilterVersion, \
      IN(NUM, 0.7, R(0, 100), "the version of the style's file; not read when drawing"), LIKE_V1, \
      IN(NUM, 1, R(0, 100), "the version of the style's file")) \
    X(F, filterBaseResolution, FilterBaseResolution, \
      IN(NUM, 750.0, R(16, 8192), \
         "the frame's size, in pixels, that every radius is measured at (drawing divides by it)"), \
      IN(NUM, 640.0, R(16, 8192), \
         "the frame's size, in pixels, that every radius is measured at (drawing divides by it)"), \
      IN(NUM, 640, R(320, 4096), "the frame's shorter side, in pixels, that every radius is measured at")) \
    X(F, filterIconSourceFileName, FilterIconSourceFileName, OUT, OUT, \
      IN(STR, "", R_NONE, "the picture the style's icon is drawn from")) \
    X(F, noiseReductionEnabled, NoiseReductionEnabled, \
      IN(BOOL, true, R_NONE, "small light and dark regions are removed from the lines"), LIKE_V1, \
      IN(BOOL, true, R_NONE, "small light and dark regions are removed from the lines")) \
    X(F, noiseReductionThresholdLt, NoiseReductionThresholdLt, \
      IN(NUM, 0, R(-10, 10), "the upper end of the values the noise mask keeps"), OUT, OUT) \
    X(F, noiseReductionThresholdDk, NoiseReductionThresholdDk, \
      IN(NUM, 0, R(-10, 10), "the lower end of the values the noise mask keeps"), OUT, OUT) \
    X(F, noiseReductionFactorLt, NoiseReductionFactorLt, \
      IN(NUM, 0, R(0, 64), "the side of the largest light region removed"), LIKE_V1, \
      IN(NUM, 0, R(0, 32), "the side of the largest light region removed, at the base resolution")) \
    X(F, noiseReductionFactorDk, NoiseReductionFactorDk, \
      IN(NUM, 0, R(0, 64), "the side of the largest dark region removed"), LIKE_V1, \
      IN(NUM, 0, R(0, 32), "the side of the largest dark region removed, at the base resolution")) \
    X(F, noiseReductionPreEnhanceAlpha, NoiseReductionPreEnhanceAlpha, \
      IN(NUM, 0, R(0, 64), "the blur radius the line source is sharpened against"), LIKE_V1, \
      IN(NUM, 0, R(0, 64), "the blur radius the line source is sharpened against")) \
    X(F, noiseReductionPreEnhanceBeta, NoiseReductionPreEnhanceBeta, \
      IN(NUM, 0, R(0, 16), "how strongly the line source is sharpened"), LIKE_V1, \
      IN(NUM, 0, R(0, 16), "how strongly the line source is sharpened")) \
    X(F, preLowLightGamma, PreLowLightGamma, OUT, OUT, \
      IN(NUM, 0.75, R(0, 4), "how much darker the tones are drawn in low light")) \
    X(F, highFreqPreEnhanceMode, HighFreqPreEnhanceMode, \
      IN(MODE_PRE, 1, R_NONE, "how the line source is sharpened"), LIKE_V1, \
      IN(MODE_PRE, 1, R_NONE, "how the line source is sharpened")) \
    X(F, highFreqBlurRadiusLower, HighFreqBlurRadiusLower, \
      IN(NUM, 0, R(0, 256), "the smaller line blur's radius"), LIKE_V1, \
      IN(NUM, 0, R(0, 128), "the smaller line blur's radius")) \
    X(F, highFreqBlurRadiusUpper, HighFreqBlurRadiusUpper, \
      IN(NUM, 0, R(0, 256), "the larger line blur's radius"), LIKE_V1, \
      IN(NUM, 0, R(0.05, 128), "the larger line blur's radius (at least 0.75 pixels)")) \
    X(F, highFreqUnsharpMaskStrength, HighFreqUnsharpMaskStrength, \
      IN(NUM, 0, R(-1000, 1000), "the weight of the line blurs' difference: more, more lines"), LIKE_V1, \
      IN(NUM, 0, R(0, 1000), "the weight of the line blurs' difference: more, more lines")) \
    X(F, highFreqUnsharpMaskGain, HighFreqUnsharpMaskGain, \
      IN(NUM, 0, R(-255, 255), "added to the larger line blur's weight"), LIKE_V1, \
      IN(NUM, 0, R(-100, 100), "added to the larger line blur's weight: below 0 darker lines")) \
    X(F, highFreqLineFloor, HighFreqLineFloor, OUT, OUT, \
      IN(NUM, 0, R(0, 1), \
         "the least share of the frame the cleaned dark line covers: a softer frame's line difference is " \
         "strengthened (up to 5 times) until its soft outlines draw; 0 for none")) \
    X(F, highFreqLineReference, HighFreqLineReference, OUT, OUT, \
      IN(NUM, 0, R(0, 1), \
         "the brightness at which a line difference keeps its strength when differences are measured " \
         "relative to their area's light (a darker area's count more, down to 0.1); 0: on the grey as it is")) \
    X(F, lowFreqBlurRadiusLower, LowFreqBlurRadiusLower, \
      IN(NUM, 0, R(0, 512), "the smaller tone blur's radius"), LIKE_V1, \
      IN(NUM, 0, R(0, 128), "the smaller tone blur's radius")) \
    X(F, lowFreqBlurRadiusUpper, LowFreqBlurRadiusUpper, \
      IN(NUM, 0, R(0, 512), "the larger tone blur's radius"), LIKE_V1, \
      IN(NUM, 0, R(0, 128), "the larger tone blur's radius")) \
    X(F, lowFreqUnsharpMaskStrength, LowFreqUnsharpMaskStrength, \
      IN(NUM, 0, R(-100, 100), "the weight of the tone blurs' difference"), LIKE_V1, \
      IN(NUM, 0, R(0, 100), "the weight of the tone blurs' difference")) \
    X(F, lowFreqUnsharpMaskGain, LowFreqUnsharpMaskGain, \
      IN(NUM, 0, R(-100, 100), "added to the larger tone blur's weight: the tones' brightness"), LIKE_V1, \
      IN(NUM, 0, R(-100, 100), "added to the larger tone blur's weight: the tones' brightness")) \
    X(F, lowFreqMidValue, LowFreqMidValue, \
      IN(NUM, 0, R(-10, 10), "added to the tone value"), LIKE_V1, \
      IN(NUM, 0, R(-1, 1), "added to the tone and accent values")) \
    X(F, lowFreqRegionBlurRadius, LowFreqRegionBlurRadius, OUT, OUT, \
      IN(NUM, 0, R(0, 512), "the radius of the blur that gives a textured area its region's tone; 0 for none")) \
    X(F, lowFreqRegionBand, LowFreqRegionBand, OUT, OUT, \
      IN(NUM, 0, R(0, 1), \
         "how far the tone value is darkened toward its region's tone where that is darker: a textured area " \
         "whose region lies under the threshold is one tone, not lighter patches; 0 for none")) \
    X(F, blobThresholdMode, BlobThresholdMode, \
      IN(MODE_BLOB, 0, R_NONE, "the tone mode that turns the tone value into the fill"), LIKE_V1, \
      IN(MODE_BLOB, 0, R_NONE, "the tone mode that turns the tone value into the fill")) \
    X(F, blobThresholdModeAlpha, BlobThresholdModeAlpha, \
      IN(NUM, 0, R(-100, 100), "the tone mode's first knob"), LIKE_V1, \
      IN(NUM, 0, R(-100, 100), "the tone mode's first knob (MQLineoToneModeKnobs)")) \
    X(F, blobThresholdModeBeta, BlobThresholdModeBeta, \
      IN(NUM, 0, R(-100, 100), "the tone mode's second knob"), LIKE_V1, \
      IN(NUM, 0, R(-100, 100), "the tone mode's second knob")) \
    X(F, blobThresholdModeGamma, BlobThresholdModeGamma, \
      IN(NUM, 0, R(-100, 100), "the tone mode's third knob"), LIKE_V1, \
      IN(NUM, 0, R(-100, 100), "the tone mode's third knob; the accent marks' scale in modes with accents")) \
    X(F, blobThresholdModeDelta, BlobThresholdModeDelta, \
      IN(NUM, 0, R(0, 256), "the tone mode's fourth knob; the number of levels in the Levels modes"), LIKE_V1, \
      IN(NUM, 0, R(-100, 100), \
         "the tone mode's fourth knob; the accent marks' threshold in modes with accents")) \
    X(F, blobThresholdModeEpsilon, BlobThresholdModeEpsilon, OUT, OUT, \
      IN(NUM, 0, R(-100, 100), "the accent marks' shift in modes with accents")) \
    X(F, blobThresholdModeRampWidth, BlobThresholdModeRampWidth, OUT, OUT, \
      IN(NUM, double(0.6f), R(0, 2), \
         "how wide each step between two tones is drawn as a ramp (0.6 as a file holds it): a share of a " \
         "level (at most 1) in a Levels mode, a threshold mode (of the level under the threshold) and the " \
         "posterised cel modes, the width in summed channels of the step to white in a banded comic mode")) \
    X(F, blobThresholdModeZeta, BlobThresholdModeZeta, OUT, OUT, \
      IN(NUM, 0, R(-100, 100), "not read by the renderer")) \
    X(F, blobThresholdModeEta, BlobThresholdModeEta, OUT, OUT, \
      IN(NUM, 0, R(-100, 100), "not read by the renderer")) \
    X(F, blobThresholdModeTheta, BlobThresholdModeTheta, OUT, OUT, \
      IN(NUM, 0, R(-100, 100), "not read by the renderer")) \
    X(F, blobThresholdModeString1, BlobThresholdModeString1, OUT, OUT, \
      IN(STR, "", R_NONE, "not read by the renderer")) \
    X(F, colorBlobsA, ColorBlobsA, OUT, \
      IN(COLOR, colorFromString("0.0; 0.0; 0.0; 1.0"), R_NONE, "not read by the generations"), \
      IN(COLOR, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, \
         "the spot colour screened over the tones of the Levels and Spot modes")) \
    X(F, colorBlobsB, ColorBlobsB, OUT, \
      IN(COLOR, colorFromString("0.0; 0.0; 0.0; 1.0"), R_NONE, "not read by the generations"), \
      IN(COLOR, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, "not read by the renderer")) \
    X(F, colorBlobsC, ColorBlobsC, OUT, \
      IN(COLOR, colorFromString("0.0; 0.0; 0.0; 1.0"), R_NONE, "not read by the generations"), \
      IN(COLOR, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, "not read by the renderer")) \
    X(F, colorBlobsGround, ColorBlobsGround, OUT, OUT, \
      IN(COLOR, UIColor::colorWithRed(1, 1, 1, 1), R_NONE, "the ground the Levels tones are laid on")) \
    X(F, colorLinesA, ColorLinesA, OUT, \
      IN(COLOR, colorFromString("0.0; 0.0; 0.0; 1.0"), R_NONE, "not read by the generations"), \
      IN(COLOR, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, "the line colour")) \
    X(F, colorLinesB, ColorLinesB, OUT, \
      IN(COLOR, colorFromString("0.0; 0.0; 0.0; 1.0"), R_NONE, "not read by the generations"), \
      IN(COLOR, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, "not read by the renderer")) \
    X(F, colorLinesC, ColorLinesC, OUT, \
      IN(COLOR, colorFromString("0.0; 0.0; 0.0; 1.0"), R_NONE, "not read by the generations"), \
      IN(COLOR, UIColor::colorWithRed(0, 0, 0, 1), R_NONE, "not read by the renderer")) \
    X(F, colorPaper, ColorPaper, OUT, \
      IN(COLOR, colorFromString("0.975; 0.975; 0.975; 1.0"), R_NONE, "not read by the generations"), \
      IN(COLOR, UIColor::colorWithWhite(0.975, 1), R_NONE, "the paper colour the drawing is laid on")) \
    X(F, paperCompositeMode, PaperCompositeMode, OUT, OUT, \
      IN(MODE_PAPER, 0, R_NONE, "how the drawing is laid on the paper colour")) \
    X(F, compositionBackgroundColor, CompositionBackgroundColor, OUT, OUT, \
      IN(COLOR, UIColor::colorWithWhite(0.5, 1), R_NONE, "the colour around and behind the picture in the frame")) \
    X(F, compositionUseFrame, CompositionUseFrame, OUT, OUT, \
      IN(BOOL, true, R_NONE, "the picture fades out at the frame's border")) \
    X(F, weightedResultHighFrequencyStrength, WeightedResultHighFrequencyStrength, \
      IN(NUM, 0, R(-100, 100), "not read when drawing"), LIKE_V1, \
      IN(NUM, 0, R(-100, 100), "not read by the renderer")) \
    X(F, weightedResultLowFrequencyStrength, WeightedResultLowFrequencyStrength, \
      IN(NUM, 0, R(-100, 100), "not read when drawing"), LIKE_V1, \
      IN(NUM, 0, R(-100, 100), "not read by the renderer")) \
    X(F, weightedResultHighAndLowFrequencyStrength, WeightedResultHighAndLowFrequencyStrength, \
      IN(NUM, 0, R(-100, 100), "not read when drawing"), LIKE_V1, \
      IN(NUM, 0, R(-100, 100), "not read by the renderer")) \
    X(F, weightedResultThreshold, WeightedResultThreshold, \
      IN(NUM, 0, R(-10, 10), "the tone threshold of the threshold tone modes"), LIKE_V1, \
      IN(NUM, 0, R(0.001, 1), "the tone threshold T of the threshold tone modes (darker is ink)")) \
    X(F, weightedResultSoftThreshold, WeightedResultSoftThreshold, OUT, OUT, \
      IN(NUM, 0, R(0, 1), \
         "the tone threshold of a soft frame, whose lines the line floor strengthened: T moves toward it as far " \
         "as the lines were strengthened, reaching it at the floor's full strength, so a smooth subject's shaded " \
         "side is drawn as shade; 0 for none")) \
    X(F, weightedResultUpscale, WeightedResultUpscale, \
      IN(BOOL, false, R_NONE, "the drawing is drawn at twice the size with edge-preserving upscaling"), \
      IN(BOOL, false, R_NONE, "not read by the generations"), \
      IN(BOOL, false, R_NONE, "not read by the renderer")) \
    X(F, weightedResultAntiAlias, WeightedResultAntiAlias, \
      IN(BOOL, false, R_NONE, "the drawing's edges are smoothed"), \
      IN(BOOL, false, R_NONE, "not read by the generations"), \
      IN(BOOL, false, R_NONE, "not read by the renderer")) \
    X(F, grayScaleContrast, GrayScaleContrast, \
      IN(NUM, 0, R(-100, 100), "not read by the filters"), OUT, OUT) \
    X(F, grayScaleBrightness, GrayScaleBrightness, \
      IN(NUM, 0, R(-100, 100), "not read by the filters"), OUT, OUT) \
    X(F, weightedResultAddTexture, WeightedResultAddTexture, OUT, \
      IN(BOOL, true, R_NONE, "not read by the generations"), OUT) \
    X(F, weightedResultAddTextureName, WeightedResultAddTextureName, OUT, \
      IN(STR, "Textures/Copic Cool Gray C5 on Strathmore Marker Paper_1200dpi TILE v01_25%.png", R_NONE, \
         "not read by the generations"), OUT) \
    X(F, linesAddBlobbyTexture, LinesAddBlobbyTexture, OUT, OUT, \
      IN(BOOL, false, R_NONE, "a texture is laid into the line source, so lines break up")) \
    X(F, linesAddBlobbyTextureName, LinesAddBlobbyTextureName, OUT, OUT, \
      IN(STR, "", R_NONE, "that texture")) \
    X(F, linesAddBlobbyTextureCycle, LinesAddBlobbyTextureCycle, OUT, OUT, \
      IN(INT, 1, R(1, 100000), "frames the line texture holds still before it moves")) \
    X(F, linesAddBlobbyTextureScale, LinesAddBlobbyTextureScale, OUT, OUT, \
      IN(NUM, 1, R(0.01, 100), "the line texture's scale")) \
    X(F, linesTrimBorder, LinesTrimBorder, OUT, OUT, \
      IN(BOOL, true, R_NONE, "the picture's edge pixels are repeated past a smaller drawing's border")) \
    X(F, postBlobsAddTexture, PostBlobsAddTexture, OUT, OUT, \
      IN(BOOL, false, R_NONE, "a texture is laid over the tones")) \
    X(F, postBlobsAddTextureName, PostBlobsAddTextureName, OUT, OUT, \
      IN(STR, "Textures/Copic Cool Gray C5 on Strathmore Marker Paper_1200dpi TILE v01_25%.png", R_NONE, \
         "that texture")) \
    X(F, postBlobsAddTextureCycle, PostBlobsAddTextureCycle, OUT, OUT, \
      IN(INT, 1, R(1, 100000), "frames the tone texture holds still before it moves")) \
    X(F, postBlobsColorizeMapName, PostBlobsColorizeMapName, OUT, OUT, \
      IN(STR, "", R_NONE, "the colour map of the colour tone modes (empty: the mode's own)")) \
    X(F, postBlobsRemoveAlpha, PostBlobsRemoveAlpha, OUT, OUT, \
      IN(BOOL, false, R_NONE, "the tones' faded border becomes white or black")) \
    X(F, postBlobsRemoveAlphaMode, PostBlobsRemoveAlphaMode, OUT, OUT, \
      IN(MODE_ALPHA, 0, R_NONE, "which, and whether it fades or cuts")) \
    X(F, postPaperAddTexture, PostPaperAddTexture, OUT, OUT, \
      IN(BOOL, false, R_NONE, "a paper texture is laid over the drawing")) \
    X(F, postPaperAddTextureName, PostPaperAddTextureName, OUT, OUT, \
      IN(STR, "", R_NONE, "that texture")) \
    X(F, postPaperAddTextureCycle, PostPaperAddTextureCycle, OUT, OUT, \
      IN(INT, 1, R(1, 100000), "frames the paper texture holds still before it moves")) \
    X(F, accentMarksStrength, AccentMarksStrength, OUT, \
      IN(NUM, 1.0, R(-100, 100), "not read by the generations"), \
      IN(NUM, 1, R(0, 100), "the weight of the accent blurs' difference")) \
    X(F, accentMarksGain, AccentMarksGain, OUT, \
      IN(NUM, 0, R(-100, 100), "not read by the generations"), \
      IN(NUM, 0, R(-100, 100), "added to the larger accent blur's weight")) \
    X(F, accentMarksRadiusLower, AccentMarksRadiusLower, OUT, OUT, \
      IN(NUM, 0, R(0, 128), "the smaller accent blur's radius (0: the sharpening radius)")) \
    X(F, accentMarksRadiusUpper, AccentMarksRadiusUpper, OUT, OUT, \
      IN(NUM, 0, R(0, 128), "the larger accent blur's radius (0: the smaller tone blur)")) \
    X(F, accentMarks, AccentMarks, OUT, \
      IN(BOOL, false, R_NONE, "not read by the generations"), \
      IN(BOOL, false, R_NONE, "accent marks are drawn")) \
    X(F, accentMarksApplyMode, AccentMarksApplyMode, OUT, OUT, \
      IN(MODE_ACCENT, 0, R_NONE, "whether accents go with the lines or over the merged drawing"))
// clang-format on

// Picking a version's column: IN(…) gives 1 and the row, LIKE_V1 2, OUT 0.
#define MQ_LINEO_COLUMN_IN(kind, def, range, meaning) 1, kind, def, range, meaning
// The tilde is a filler that keeps the variadic part behind the digit from being empty;
// MQ_LINEO_PICK_2 drops it. A row marked this way is tied to version 1: a new default or range
// there changes both versions, and turning version 1's cell into OUT removes the key from both. To
// part them, give version 2 an IN of its own, as filterBaseResolution does with 640.0 against
// 750.0.
#define MQ_LINEO_COLUMN_LIKE_V1 2, ~
// MQ_LINEO_PICK_0 swallows this filler. A key that a version lacks still has to say OUT, since the
// column macros take exactly three cells and a row with one left out stops the build.
#define MQ_LINEO_COLUMN_OUT 0, ~
// Forces an expansion before the branch. MQ_LINEO_COLUMN_IN(…) arrives as one argument; in
// __VA_ARGS__, away from any ##, it is expanded to 1, kind, def, range, meaning, and its commas
// then separate real arguments of MQ_LINEO_PICK_. Calling MQ_LINEO_PICK_ directly would bind the
// whole unexpanded call to `which` and paste its name instead of the digit.
#define MQ_LINEO_PICK(F, name, Setter, v1, ...) MQ_LINEO_PICK_(F, name, Setter, v1, __VA_ARGS__)
// `which` sits next to ##, so it is pasted exactly as it arrives and must already be a bare digit:
// 1 gives MQ_LINEO_PICK_1. A new sort of cell needs both a MQ_LINEO_COLUMN_ macro that leads with
// an unused digit and a MQ_LINEO_PICK_ macro for that digit.
#define MQ_LINEO_PICK_(F, name, Setter, v1, which, ...) MQ_LINEO_PICK_##which(F, name, Setter, v1, __VA_ARGS__)
// Leaves no token behind, so a key that a version lacks makes no gap in a member list or an array
// of keys. With grayScaleContrast, whose second and third cells are OUT, the lists of versions 2
// and 3 have no such key, and readKeys run over them passes by an entry of that name.
#define MQ_LINEO_PICK_0(...)
// kind and range have been macro-expanded on the way here, and F may paste them onto prefixes of
// its own (MQ_LINEO_FILE_TYPE_NUM, MQ_LINEO_FILE_R), so no macro may be named NUM, STR, R or
// another of these words. The parentheses of R(0, 100) keep its comma from splitting the row. A
// default is held together the same way: UIColor::colorWithRed(0, 0, 0, 1) passes as one field,
// while a braced list with a comma would be cut in two.
#define MQ_LINEO_PICK_1(F, name, Setter, v1, kind, def, range, meaning) F(kind, name, Setter, def, range, meaning)
// Version 1's cell, carried along as v1, is opened here: for filterVersion the paste makes
// MQ_LINEO_COLUMN_IN(NUM, 0.7, …), which gives 1, NUM, 0.7 and so on. Version 1's own cell must be
// IN or OUT. A LIKE_V1 there would lead back to this macro while it is still being expanded, and
// the preprocessor would leave its name standing as text.
#define MQ_LINEO_PICK_2(F, name, Setter, v1, ...) MQ_LINEO_PICK_V1(F, name, Setter, MQ_LINEO_COLUMN_##v1)
// Does for version 1's cell what MQ_LINEO_PICK does for the version's own. It needs a separate
// name because it is reached from inside the expansion of MQ_LINEO_PICK and MQ_LINEO_PICK_, and
// the preprocessor does not expand a macro again within itself.
#define MQ_LINEO_PICK_V1(F, name, Setter, ...) MQ_LINEO_PICK_V1_(F, name, Setter, __VA_ARGS__)
// The tilde takes the place of v1, so that MQ_LINEO_PICK_1 gets its eight arguments and the kind
// lands in the right one. For filterVersion the call is MQ_LINEO_PICK_1(F, filterVersion,
// FilterVersion, ~, NUM, 0.7, R(0, 100), …), which ends in the same call of F that version 1 gets
// directly.
#define MQ_LINEO_PICK_V1_(F, name, Setter, which, ...) MQ_LINEO_PICK_##which(F, name, Setter, ~, __VA_ARGS__)

// v2 and v3 are discarded unread, so nothing in them can affect this version. An operand of ## is
// not expanded first, and the paste joins only the first word of the cell, which is how IN(…)
// becomes a call of MQ_LINEO_COLUMN_IN with its arguments intact.
#define MQ_LINEO_COLUMN_V1(F, name, Setter, v1, v2, v3) MQ_LINEO_PICK(F, name, Setter, v1, MQ_LINEO_COLUMN_##v1)
// Passes two cells on: its own, which decides, and version 1's, which counts only when its own is
// LIKE_V1. highFreqBlurRadiusLower thus takes 0 and R(0, 256) from the first cell, while
// filterName keeps its own STR and "0" against version 1's NAME and "".
#define MQ_LINEO_COLUMN_V2(F, name, Setter, v1, v2, v3) MQ_LINEO_PICK(F, name, Setter, v1, MQ_LINEO_COLUMN_##v2)
// v1 is passed on here too, so a LIKE_V1 in this column would resolve to version 1's cell, though
// the third cells are all IN or OUT. A default here can lie outside its range:
// highFreqBlurRadiusUpper starts at 0 with R(0.05, 128). In rows built by MQ_LINEO_FILE_KEY only a
// value read is clamped, so an absent key leaves 0, while a 0 in a file becomes 0.05 and is
// logged.
#define MQ_LINEO_COLUMN_V3(F, name, Setter, v1, v2, v3) MQ_LINEO_PICK(F, name, Setter, v1, MQ_LINEO_COLUMN_##v3)
// F is given by its bare name. A function-like macro is expanded only when a parenthesis follows,
// so the name survives each step until MQ_LINEO_PICK_1 writes F(…). F itself cannot run one of
// these key lists, since the table macro is still being expanded at that moment.
#define MQ_LINEO_V1_KEYS(F) MQ_LINEO_SETTINGS_TABLE(MQ_LINEO_COLUMN_V1, F)
// The colour defaults call colorFromString, so F has to place them where that name is in scope.
// Their parts are divided by ';': with FileStyle's colorFromString, kColorSeparator has to be ';'
// for "0.975; 0.975; 0.975; 1.0" to give four parts, red, green and blue 0.975 and alpha 1. Split
// at a comma, the text would be a single part, taken as a grey.
#define MQ_LINEO_V2_KEYS(F) MQ_LINEO_SETTINGS_TABLE(MQ_LINEO_COLUMN_V2, F)
// The only list with MODE_PAPER, MODE_ALPHA and MODE_ACCENT rows. lineo_settings::Kinds has no
// functions for these three, so a class that builds its keys from this list with MQ_LINEO_FILE_KEY
// has to add readMODE_PAPER, writeMODE_PAPER and the like in its own Kinds. The colour defaults
// name UIColor directly, so that type has to be declared where they are expanded.
#define MQ_LINEO_V3_KEYS(F) MQ_LINEO_SETTINGS_TABLE(MQ_LINEO_COLUMN_V3, F)
