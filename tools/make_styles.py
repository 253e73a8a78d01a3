#!/usr/bin/env python3
"""Writes the style plists of the app's style set into app/Resources/Settings.

Each style is a base plist plus overlays (later keys win); the app names the
styles, so no plist carries a filterName. What each style should look like is
described in app/Resources/Settings/README.md. Run from anywhere:

    python3 tools/make_styles.py
"""
import math
import os
import plistlib
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "Resources", "Settings")

BLOB = "kMQLineoBlobThresholdMode"
TEX = "Textures/"

# Shared starting point of the base files: a fine, clean ink line found by a
# difference of two small blurs, specks removed, and a contrast-enhanced soft
# tone layer (gain 1, mid value 0: local contrast without a brightness shift).
COMMON = {
    "filterVersion": 3.0,
    "filterBaseResolution": 640.0,
    "filterIconSourceFileName": "",
    "noiseReductionEnabled": True,
    "noiseReductionFactorLt": 4.0,
    "noiseReductionFactorDk": 3.5,
    "noiseReductionPreEnhanceAlpha": 2.0,
    "noiseReductionPreEnhanceBeta": 0.5,
    "preLowLightGamma": 0.75,
    "highFreqPreEnhanceMode": "kMQLineoPreEnhanceModeUnsharpMask",
    "highFreqBlurRadiusLower": 0.9,
    "highFreqBlurRadiusUpper": 2.8,
    "highFreqUnsharpMaskStrength": 12.0,
    "highFreqUnsharpMaskGain": 0.0,
    "lowFreqBlurRadiusLower": 4.0,
    "lowFreqBlurRadiusUpper": 48.0,
    "lowFreqUnsharpMaskStrength": 1.6,
    "lowFreqUnsharpMaskGain": 1.0,
    "lowFreqMidValue": 0.0,
    "blobThresholdModeAlpha": 0.0,
    "blobThresholdModeBeta": 0.0,
    "blobThresholdModeGamma": 0.0,
    "blobThresholdModeDelta": 0.0,
    "blobThresholdModeEpsilon": 0.0,
    "colorBlobsA": "#000000",
    "colorBlobsGround": "#FFFFFF",
    "colorLinesA": "#1A1A1A",
    "colorPaper": "#FBF8F2",
    "paperCompositeMode": "kMQLineoPaperCompositeModeMultiply",
    "compositionBackgroundColor": "1.0",
    "compositionUseFrame": True,
    "weightedResultThreshold": 0.35,
    "linesAddBlobbyTexture": False,
    "linesAddBlobbyTextureName": "",
    "linesAddBlobbyTextureCycle": 4,
    "linesAddBlobbyTextureScale": 1.0,
    "linesTrimBorder": True,
    "postBlobsAddTexture": False,
    "postBlobsAddTextureName": TEX + "Copic Cool Gray C5 on Strathmore Marker Paper_1200dpi TILE v01_25%.png",
    "postBlobsAddTextureCycle": 4,
    "postBlobsColorizeMapName": "",
    "postBlobsRemoveAlpha": False,
    "postBlobsRemoveAlphaMode": "kMQLineoPostBlobsRemoveAlphaModeFadeWhite",
    "postPaperAddTexture": False,
    "postPaperAddTextureName": "",
    "postPaperAddTextureCycle": 450,
    "accentMarks": False,
    "accentMarksStrength": 1.0,
    "accentMarksGain": 0.0,
    "accentMarksRadiusLower": 0.0,
    "accentMarksRadiusUpper": 0.0,
    "accentMarksApplyMode": "kMQLineoAccentApplyModeWithLines",
}


def base(**keys):
    d = dict(COMMON)
    d.update(keys)
    return d


def tint(ink, ground, lines):
    return {"colorBlobsA": ink, "colorBlobsGround": ground, "colorLinesA": lines}


# The set's styles that sharpen their line source name their own radius and amount
# (noiseReductionPreEnhanceAlpha, Beta): the live filter sharpens by them in either unsharp
# mode, and generation 030, which sharpens a plain unsharp-mask style far harder by its own
# recipe, then draws them as the live filter does.
SHARPENED = {"highFreqPreEnhanceMode": "kMQLineoPreEnhanceModeUnsharpMaskManual"}


# Accent marks: a difference of two blurs of the tone source, kept only where it
# leaves the 0-1 range; gain 1 puts its middle at the picture's own value, so the
# marks fall on dark detail (dark strokes) and on bright detail (light strokes).
ACCENTS = {
    "accentMarks": True,
    "accentMarksStrength": 8.0,
    "accentMarksGain": 1.0,
    "accentMarksRadiusLower": 1.2,
    "accentMarksRadiusUpper": 6.0,
    "accentMarksApplyMode": "kMQLineoAccentApplyModeWithLines",
}

# A line floor: a frame whose cleaned dark line covers less than this share (a smooth, soft
# photo: an orange on a plain ground, whose outline is too gradual for the small line blurs) is
# drawn with its line difference strengthened (up to 5 times) so the soft outline still draws; a
# busy photo's line covers more and is drawn as before.
LINE_FLOOR = {"highFreqLineFloor": 0.02}
# On such a soft frame the tone threshold moves toward the style's soft threshold as far as the
# line was strengthened (all the way at 5 times): the orange's shaded side, whose darkest tone
# (about 0.26) lies above the black-fill thresholds of 0.11 to 0.2, is drawn as shade, not as paper. A busy
# photo's line is not strengthened, so its threshold and its drawing stay as they are.
def soft_threshold(value):
    return {"weightedResultSoftThreshold": value}
# A textured area (cobbles, brick) whose tone straddles a two-tone poster's threshold is darkened
# toward its region's tone (a blur of 100 px) by up to 0.07: a street under its threshold is drawn
# as one ink, not as pale clouds; a feature more than 0.07 lighter than its region stays light.
REGION_TONE = {"lowFreqRegionBlurRadius": 100.0, "lowFreqRegionBand": 0.07}

# Lines measured relative to their area's light: a difference of blurs of the grey's logarithm, so
# a dim overcast street's brick and cobbles, whose differences are small only because little light
# falls on them, draw as a lit wall's of the same contrast would, and a pale plain area keeps no
# more line than before. The value is the brightness at which the style's strength stands (darker
# areas' differences count more, down to 0.1 of white; lighter less). The line-drawing styles over
# tones take it at 0.5, mid-grey: a higher one also draws a lit scene's mid-tones busier, and on a
# clip they then flicker more than before. SALT keeps none: from 0.5 its black line covers a dark
# textured lawn as a mass (its fill test), and below that the reference does not reach the brick.
RELATIVE_LINE = {"highFreqLineReference": 0.5}

STYLES = {
    # ---- Default ------------------------------------------------------------------
    # Illustration: flat cel tones (three per colour) under a medium ink line, marker grain, soft painted frame.
    "Default/Illustration": base(
        **SHARPENED,
        blobThresholdMode=BLOB + "Illustration09",
        postBlobsColorizeMapName=TEX + "Color-+-Neutrals-v09.png",
        postBlobsAddTexture=True,
        postBlobsAddTextureCycle=450,
        highFreqBlurRadiusUpper=3.0,
        colorPaper="#FBF8F1",
    ),
    "Default/Illustration | Adjust": {
        "highFreqBlurRadiusUpper": 3.2,
        "noiseReductionFactorDk": 4.0,
        "postPaperAddTexture": True,
        "postPaperAddTextureName": TEX + "Paper-Cold-Press-01.png",
    },
    # CEL: desaturated cel flats with marker grain on cold-press paper.
    "Default/LUX Bright Less Flesh Tones": {
        "postBlobsColorizeMapName": TEX + "RGB-Map-S0.5.png",
        "lowFreqMidValue": 0.05,
        "lowFreqUnsharpMaskStrength": 1.4,
        **RELATIVE_LINE,
    },
    # LUX: light pastel washes in five posterised steps under a slate line softened where it
    # crosses the tones, on white; no grain. The line difference is strong (18) because the
    # softened mask halves it: weaker, it vanishes from the subject.
    "Default/RAY": {
        "blobThresholdMode": BLOB + "Illustration11",
        "blobThresholdModeAlpha": 5.0,
        "blobThresholdModeBeta": 0.9,
        "blobThresholdModeGamma": 1.0,
        # The band the line's light/dark mask is softened to (generation 030 reads it; 029 keeps
        # these values in its own code).
        "blobThresholdModeZeta": 0.25,
        "blobThresholdModeEta": 0.65,
        "postBlobsColorizeMapName": TEX + "kMQLineoBlobThresholdModeFlat10-v05.png",
        "postBlobsAddTexture": False,
        "highFreqPreEnhanceMode": "kMQLineoPreEnhanceModeNone",
        "highFreqBlurRadiusLower": 1.0,
        "highFreqBlurRadiusUpper": 3.0,
        "highFreqUnsharpMaskStrength": 18.0,
        "noiseReductionFactorLt": 5.0,
        "noiseReductionFactorDk": 5.0,
        "colorLinesA": "#2B2F3A",
        "colorPaper": "#FFFFFF",
        **RELATIVE_LINE,
    },
    # Comics: black shadows, white highlights, flat colour between, bold line. The thresholds compare
    # the sum of the three channels (0 to 3).
    "Default/Comics": base(
        **SHARPENED,
        blobThresholdMode=BLOB + "Comics01",
        blobThresholdModeAlpha=0.36,
        blobThresholdModeBeta=2.55,
        postBlobsColorizeMapName=TEX + "Color-+-Gray-v09.png",
        highFreqBlurRadiusLower=1.2,
        highFreqBlurRadiusUpper=3.6,
        highFreqUnsharpMaskStrength=14.0,
        noiseReductionPreEnhanceAlpha=3.0,
        noiseReductionPreEnhanceBeta=0.8,
        noiseReductionFactorLt=5.0,
        noiseReductionFactorDk=5.0,
        colorLinesA="#000000",
        colorPaper="#FFFFFF",
        compositionUseFrame=False,
    ),
    # POOL: a poster-bright comic panel, navy line on cool white; the tones follow the picture's own
    # values at their patch size (strength 1: no wide-blur halo, which drew a smear of map colour
    # into a pale sky beside a dark roof); the step from the map's colour to white lies at 1.9 of 3
    # and spreads over 1.6 (ramp width): a mid-tone is white from 1.9, so a pale sky (down to its
    # horizon) is paper rather than a smear of map colour, and a lit wall fades into white about as
    # softly as the photo has it; the tones end crisply at the panel's frame while the line runs on.
    "Default/POOL": {
        "postBlobsColorizeMapName": TEX + "kMQLineoBlobThresholdModeFlat10-v02.png",
        "blobThresholdModeAlpha": 0.27,
        "blobThresholdModeBeta": 1.9,
        "blobThresholdModeRampWidth": 1.6,
        "lowFreqUnsharpMaskStrength": 1.0,
        "colorLinesA": "#10233A",
        "colorPaper": "#F4FAFD",
        "compositionUseFrame": True,
        "postBlobsRemoveAlpha": True,
        "postBlobsRemoveAlphaMode": "kMQLineoPostBlobsRemoveAlphaModeHardWhite",
    },
    # Basic: pen and ink, black line on white, solid black only in deep shadows, with ink accent
    # strokes on dark detail and the line sharpened before it is found. The tone image keeps the
    # picture's own brightness (gain 1), softened to 6 px patches, and is set against its
    # surroundings (strength 1.4: 1.4 times the 6 px patch less 0.4 times the 40 px area): black
    # falls where the picture is really dark (below about 0.11) or an area a good deal darker than
    # its surroundings (dark fur beside lighter fur, a window in a wall), so foliage, cobbles and a
    # crowd of mid-tones get lines on paper, not black masses, and a thin dark subject on a
    # mid-dark ground (bicycles against a brick wall under cloud, whose patch averages about 0.17)
    # is drawn by its lines instead of sinking into one blot. A soft, smooth photo (an orange on a
    # plain ground) whose cleaned dark line covers under 2 % of the frame has its line difference
    # strengthened (LINE_FLOOR), so its soft outline is still drawn.
    "Default/Basic": base(
        **SHARPENED,
        blobThresholdMode=BLOB + "BW",
        weightedResultThreshold=0.11,
        lowFreqBlurRadiusLower=6.0,
        lowFreqBlurRadiusUpper=40.0,
        lowFreqUnsharpMaskStrength=1.4,
        lowFreqUnsharpMaskGain=1.0,
        lowFreqMidValue=0.0,
        noiseReductionPreEnhanceAlpha=2.5,
        noiseReductionPreEnhanceBeta=0.8,
        noiseReductionFactorLt=5.0,
        noiseReductionFactorDk=4.5,
        colorLinesA="#000000",
        colorPaper="#FFFFFF",
        compositionUseFrame=False,
        **LINE_FLOOR,
        **soft_threshold(0.36),
        **dict(ACCENTS, accentMarksStrength=5.0),
    ),
    # GROUND: an earth-brown wash in three levels on canvas, dry-brush line, framed; the wash
    # stops at the frame. No accent strokes: the dry brush is its mark. The brush texture is laid
    # at twice its size and the grey is not sharpened before the line is found, so its streaks
    # only break up the subject's lines and never make lines of their own on a plain sky or wall.
    # With tone gain 0.6, mid 0.2 and threshold 0.52, a plain area is ground above about 0.53, the
    # light wash from about 0.25 and the dark wash below.
    "Default/GROUND": {
        "blobThresholdMode": BLOB + "Levels",
        "weightedResultThreshold": 0.52,
        "lowFreqUnsharpMaskStrength": 1.6,
        "lowFreqUnsharpMaskGain": 0.6,
        "lowFreqBlurRadiusUpper": 48.0,
        "blobThresholdModeAlpha": 0.0,
        "blobThresholdModeBeta": 0.55,
        "blobThresholdModeDelta": 3.0,
        "colorBlobsA": "#5A4232",
        "colorBlobsGround": "#F3EBDD",
        "postPaperAddTexture": True,
        "postPaperAddTextureName": TEX + "Paper-Canvas-01.png",
        "linesAddBlobbyTexture": True,
        "linesAddBlobbyTextureName": TEX + "Lines-Dry-Brush-01.png",
        "linesAddBlobbyTextureCycle": 450,
        "linesAddBlobbyTextureScale": 2.0,
        "highFreqPreEnhanceMode": "kMQLineoPreEnhanceModeNone",
        "highFreqUnsharpMaskStrength": 12.0,
        "noiseReductionFactorLt": 6.0,
        "noiseReductionFactorDk": 6.0,
        "lowFreqBlurRadiusLower": 5.0,
        "accentMarks": False,
        "compositionBackgroundColor": "#F3EBDD",
        "highFreqLineFloor": 0.0,
        **soft_threshold(0.0),
    },
    "Default/GROUND | Adjust": {
        "colorLinesA": "#2E2118",
        "lowFreqMidValue": 0.2,
        "compositionUseFrame": True,
        "postBlobsRemoveAlpha": True,
        "postBlobsRemoveAlphaMode": "kMQLineoPostBlobsRemoveAlphaModeHardWhite",
    },
    # Photo: photographic colour (half saturation) under a fine line found without pre-sharpening.
    "Default/Photo": base(
        blobThresholdMode=BLOB + "ColorRGB",
        postBlobsColorizeMapName="",
        highFreqPreEnhanceMode="kMQLineoPreEnhanceModeNone",
        highFreqBlurRadiusLower=0.8,
        highFreqBlurRadiusUpper=2.2,
        highFreqUnsharpMaskStrength=10.0,
        colorLinesA="#202020",
    ),
    # ECHO: a split-toned print (teal shadows, warm highlights) whose shadows are laid in at half
    # strength, graded by an overlay-blended warm paper.
    "Default/ECHO": {
        "blobThresholdMode": BLOB + "Illustration02",
        "postBlobsColorizeMapName": TEX + "Echo-Split-Tone-v01.png",
        "colorLinesA": "#14303A",
        "colorPaper": "#8C8070",
        "paperCompositeMode": "kMQLineoPaperCompositeModeOverlay",
    },
    # Gradient: the tone layer mapped from deep violet through red and orange to pale yellow.
    "Default/Gradient": base(
        blobThresholdMode=BLOB + "Flat11",
        postBlobsColorizeMapName=TEX + "Gradient-Heat-v01.png",
        lowFreqUnsharpMaskStrength=1.8,
        highFreqPreEnhanceMode="kMQLineoPreEnhanceModeNone",
        colorLinesA="#0A0410",
        colorPaper="#FFFFFF",
        compositionUseFrame=False,
        **RELATIVE_LINE,
    ),
    # ---- Swiss: bold two-tone posters ---------------------------------------------
    "Swiss/Illustration": base(
        **SHARPENED,
        blobThresholdMode=BLOB + "Levels",
        weightedResultThreshold=0.45,
        blobThresholdModeAlpha=0.0,
        blobThresholdModeBeta=0.5,
        blobThresholdModeDelta=2.0,
        highFreqBlurRadiusLower=1.4,
        highFreqBlurRadiusUpper=4.5,
        highFreqUnsharpMaskStrength=16.0,
        noiseReductionFactorLt=6.0,
        noiseReductionFactorDk=6.0,
        colorBlobsA="#222222",
        colorLinesA="#111111",
        colorPaper="#FFFFFF",
        compositionUseFrame=False,
        # The step from ink to ground is a short ramp (0.3 of the level under the threshold, even
        # about it): an out-of-focus background or a dusk sky whose tone wanders about the
        # threshold fades between the two instead of breaking into hard-edged islands, while a
        # subject's tones, which cross it steeply, keep their crisp poster edge.
        blobThresholdModeRampWidth=0.3,
    ),
    "Swiss/Illustration | Adjust": {"noiseReductionPreEnhanceAlpha": 3.0, "lowFreqUnsharpMaskStrength": 1.8},
    # The Swiss posters share the line; each has its own tone recipe. A lower tone radius of 6 to
    # 18 px fills fur, foliage and brick as one region instead of speckles. The tones keep the
    # picture's brightness (gain 1, or about half for TIPI) with little local contrast: local
    # contrast puts every plain or textured area near the middle, where a threshold splits a
    # lawn, a crowd or a soft wall into cloud-shaped patches; the picture's own darks do not move.
    # METRO: a screen print, steel-blue two-tone with newsprint grain in the ink and the heaviest
    # line; ink below 0.34, so a photo's darks stay ink.
    "Swiss/METRO Alt": dict(tint("#1F4E79", "#EEF2F5", "#0E1A26"), **{
        **LINE_FLOOR,
        "lowFreqBlurRadiusLower": 8.0,
        "lowFreqUnsharpMaskStrength": 1.0,
        "lowFreqUnsharpMaskGain": 1.0,
        "lowFreqMidValue": 0.0,
        "weightedResultThreshold": 0.34,
        **soft_threshold(0.40),
        **REGION_TONE,
        "highFreqBlurRadiusUpper": 5.0,
        "noiseReductionFactorLt": 8.0,
        "noiseReductionFactorDk": 8.0,
        "postBlobsAddTexture": True,
        "postBlobsAddTextureName": TEX + "Paper-Newsprint-01.png",
        "postBlobsAddTextureCycle": 450,
    }),
    # MAX: red on white in the largest, simplest shapes (18 px), red below 0.38.
    "Swiss/MAX": dict(tint("#D7261E", "#FFFFFF", "#111111"), **{
        **LINE_FLOOR,
        "lowFreqBlurRadiusLower": 18.0,
        "lowFreqUnsharpMaskStrength": 0.6,
        "lowFreqUnsharpMaskGain": 1.0,
        "lowFreqMidValue": 0.0,
        "weightedResultThreshold": 0.38,
        "noiseReductionFactorLt": 8.0,
        "noiseReductionFactorDk": 8.0,
    }),
    # SOPHIE: blue on cream in three tones (ink below 0.44, a light tint below 0.66, cream), finer
    # line. The tint lies halfway between ink and cream (beta 0.75) and each step spreads over a
    # whole level (ramp width 1), so a lit wall rises from tint to cream no faster than it does in
    # the photo.
    "Swiss/SOPHIE": dict(tint("#2F5DA8", "#FBF4E6", "#101A33"), **{
        "blobThresholdModeDelta": 3.0,
        "blobThresholdModeBeta": 0.75,
        "blobThresholdModeRampWidth": 1.0,
        "lowFreqBlurRadiusLower": 6.0,
        "lowFreqUnsharpMaskStrength": 0.8,
        "lowFreqUnsharpMaskGain": 1.0,
        "lowFreqMidValue": 0.0,
        "weightedResultThreshold": 0.66,
        "highFreqBlurRadiusLower": 1.0,
        "highFreqBlurRadiusUpper": 3.0,
        "highFreqUnsharpMaskStrength": 14.0,
    }),
    # LARS: black on yellow, black only in the deep shadows so a mid-dark subject stays yellow
    # under its black line: as SALT's, the tone is set against its surroundings (strength 1.4)
    # and black below 0.11, so bicycles against a dim brick wall are not one blot. Its line is
    # measured against its area's light (as RELATIVE_LINE's, at 0.35): the bicycles' tyres and
    # frames, dark on a dark wall, are drawn, and a pale area's fine texture (a patterned cloth,
    # fields seen from the air) gets a thinner line than the heavy Swiss line laid on it before.
    # METRO, MAX and LARS keep a soft subject's outline with the line floor.
    "Swiss/LARS Alt": dict(tint("#1A1A1A", "#F6D32D", "#000000"), **{
        **LINE_FLOOR,
        "lowFreqBlurRadiusLower": 10.0,
        "lowFreqUnsharpMaskStrength": 1.4,
        "lowFreqUnsharpMaskGain": 1.0,
        "lowFreqMidValue": 0.0,
        "weightedResultThreshold": 0.11,
        "highFreqLineReference": 0.35,
        **soft_threshold(0.36),
        "noiseReductionFactorLt": 8.0,
        "noiseReductionFactorDk": 8.0,
    }),
    # TIPI: cut paper, green wherever the picture is dark (below about 0.36) or darker than its
    # surroundings (tone gain 0.45 with mid 0.3 and a little local contrast): a large dark area
    # stays green.
    "Swiss/TIPI": dict(tint("#2E7D5B", "#F9E1E0", "#143D2C"), **{
        "lowFreqBlurRadiusLower": 8.0,
        "lowFreqUnsharpMaskStrength": 0.8,
        "lowFreqUnsharpMaskGain": 0.45,
        "lowFreqMidValue": 0.3,
        "weightedResultThreshold": 0.46,
        **REGION_TONE,
    }),
    # ---- Cinema: photographic toning ----------------------------------------------
    # PLATINUM: blacks lifted to a cool slate by a screen-blended paper, as in a platinum print.
    "Cinema/PLATINUM": {"postBlobsColorizeMapName": TEX + "Cinema-Platinum-v01.png", "colorLinesA": "#101418",
                        "colorPaper": "#1C232C", "paperCompositeMode": "kMQLineoPaperCompositeModeScreen"},
    "Cinema/GOLD": {"postBlobsColorizeMapName": TEX + "Cinema-Gold-v01.png", "colorLinesA": "#24160A",
                    "colorPaper": "#FFF8EC"},
    "Cinema/BRONZE": {"postBlobsColorizeMapName": TEX + "Cinema-Bronze-v01.png", "colorLinesA": "#2A170C",
                      "postPaperAddTexture": True, "postPaperAddTextureName": TEX + "Paper-Cold-Press-01.png"},
    "Cinema/SILVER": {"postBlobsColorizeMapName": TEX + "Cinema-Silver-v01.png", "colorLinesA": "#000000",
                      "colorPaper": "#FFFFFF"},
    # ---- Mono (Topaz): smooth four-tone monochrome in one ink colour --------------
    # Ink below 0.28, two tones (0.4 and 0.8 of the way to white, beta 1) and the ground above 0.7:
    # each step of 0.4 spans a level (0.28) and the last, of 0.2, the half level below the ground,
    # so every step is as steep as the next, and each spreads over its whole width (ramp width 1):
    # a lit wall is drawn about as soft as the photo has it.
    "Mono/Topaz": base(
        **SHARPENED,
        blobThresholdMode=BLOB + "Levels",
        weightedResultThreshold=0.7,
        blobThresholdModeAlpha=0.0,
        blobThresholdModeBeta=1.0,
        blobThresholdModeDelta=5.0,
        blobThresholdModeRampWidth=1.0,
        colorPaper="#FFFFFF",
        postPaperAddTexture=True,
        postPaperAddTextureName=TEX + "Paper-Cold-Press-01.png",
    ),
    # Tones softened to 8 px patches with little local contrast, so foliage and a crowd fill as
    # regions instead of speckled blotches.
    "Mono/Topaz Adjust": {"lowFreqUnsharpMaskStrength": 1.0, "lowFreqBlurRadiusLower": 8.0,
                          "noiseReductionFactorLt": 4.5, **RELATIVE_LINE},
    "Mono/Topaz ORANGE": tint("#B34700", "#FFF3E6", "#3D1800"),
    "Mono/Topaz BLUE": tint("#1F4FA3", "#EEF3FB", "#0B1C3A"),
    "Mono/Topaz GREEN": tint("#2F7A34", "#F0F7EE", "#0F2A12"),
    "Mono/Topaz YELLOW": tint("#B38600", "#FFF9E0", "#3A2C00"),
    "Mono/Topaz AQUA": tint("#00838F", "#E8F8F9", "#00363B"),
    "Mono/Topaz HOT": tint("#C2185B", "#FDEBF2", "#45091F"),
    # ---- Mercury: comic colour variants (thresholds on the 0-3 scale) --------------
    # The four draw pale areas as a tint of their map's colour instead of stepping to white (gamma, the
    # tint's share of the way to white, between 0 and 1): the tint rises over 1.2 to 1.8 of three
    # times the darkest channel of the pixel's own colour (beta 1.5; a pixel that holds still keeps
    # its tint while something moves beside it), so a pale overcast sky and a lit wall, whose brightness
    # wanders about any one step, are each one even light tone rather than a cloud of colour beside
    # paper, while a lit saturated colour (an orange) keeps its colour and the darker subjects their
    # tones. A lighter tint for the bolder styles (OBIE's highlights near white).
    "Mercury/PERRY": {"colorPaper": "#F7F1E3", "postPaperAddTexture": True,
                      "postPaperAddTextureName": TEX + "Paper-Newsprint-01.png",
                      "blobThresholdModeBeta": 1.5, "blobThresholdModeGamma": 0.75},
    "Mercury/LIDA": {"postBlobsColorizeMapName": TEX + "kMQLineoBlobThresholdModeFlat10-v05.png",
                     "colorLinesA": "#3A2A4A", "blobThresholdModeBeta": 1.5, "blobThresholdModeGamma": 0.8},
    "Mercury/OBIE": {"postBlobsColorizeMapName": TEX + "kMQLineoBlobThresholdModeFlat10-v02.png",
                     "blobThresholdModeAlpha": 0.5, "blobThresholdModeBeta": 1.5, "blobThresholdModeGamma": 0.9,
                     "highFreqBlurRadiusUpper": 4.2},
    "Mercury/ALMA": {"postBlobsColorizeMapName": TEX + "Color-+-Neutrals-v09.png", "colorPaper": "#FFF6EA",
                     "colorLinesA": "#4A2E1E", "linesAddBlobbyTexture": True,
                     "blobThresholdModeBeta": 1.5, "blobThresholdModeGamma": 0.75,
                     # The blots hold their place: re-placed every few frames they move the strokes.
                     "linesAddBlobbyTextureName": TEX + "Lines-Ink-Blots-01.png", "linesAddBlobbyTextureCycle": 450,
                     # Blots isolated on a plain area (regions up to 10 of the speck measure: the texture's
                     # marks where a lit wall darkens beside a door) go.
                     "noiseReductionFactorLt": 10.0, "noiseReductionFactorDk": 10.0},
}

# ---- the sets nothing loads (01-07 and 09) --------------------------------------------
# Bases directly in Settings ("Lineo v029 …"), variants in Settings/Variants that
# name their style (the older sets take the name from the plists), and the
# optical styles of set 09 in Settings/Optic.
def named(name, **keys):
    d = {"filterName": name}
    d.update(keys)
    return d


def mode(name, **keys):
    d = {"blobThresholdMode": BLOB + name}
    d.update(keys)
    return d


OTHER_SETS = {
    "Lineo v029 Illustration": base(blobThresholdMode=BLOB + "Illustration07",
                                    postBlobsColorizeMapName=TEX + "Color-+-Neutrals-v09.png"),
    "Lineo v029 Photo": base(blobThresholdMode=BLOB + "ColorRGB", highFreqBlurRadiusUpper=2.4,
                             colorLinesA="#202020"),
    "Lineo v029 Comics": base(blobThresholdMode=BLOB + "Comics03", blobThresholdModeAlpha=0.2,
                              blobThresholdModeBeta=2.6, blobThresholdModeDelta=0.3,
                              postBlobsColorizeMapName=TEX + "Color-+-Gray-v09.png", highFreqBlurRadiusUpper=3.6,
                              colorLinesA="#000000", colorPaper="#FFFFFF", compositionUseFrame=False),
    "Lineo v029 Lines": base(blobThresholdMode=BLOB + "BW", weightedResultThreshold=0.02, colorLinesA="#101010"),
    "Lineo v029 Ramp": base(blobThresholdMode=BLOB + "Flat11",
                            postBlobsColorizeMapName=TEX + "Echo-Split-Tone-v01.png", compositionUseFrame=False),
    "Lineo v029 Gray": base(blobThresholdMode=BLOB + "SmoothLevels", weightedResultThreshold=0.6,
                            blobThresholdModeAlpha=0.1, blobThresholdModeBeta=0.6, blobThresholdModeGamma=1.0,
                            blobThresholdModeDelta=4.0),
    "Lineo v029 BW": base(blobThresholdMode=BLOB + "BW", weightedResultThreshold=0.25, colorLinesA="#000000",
                          colorPaper="#FFFFFF", compositionUseFrame=False),
    "Lineo v029 Mono": base(blobThresholdMode=BLOB + "Levels", weightedResultThreshold=0.6,
                            blobThresholdModeBeta=0.6, blobThresholdModeDelta=3.0),
    # Spot colour in one flat tone; in this mode delta is both the level count and the accent threshold,
    # and the accents (fine dark detail: the wide blur first) darken to 30 % where they pass it.
    "Lineo v029 Spot": base(blobThresholdMode=BLOB + "Spot1", weightedResultThreshold=0.5,
                            blobThresholdModeBeta=0.5, blobThresholdModeDelta=1.0, colorPaper="#FFFFFF",
                            accentMarks=True, accentMarksStrength=4.0, accentMarksGain=0.0,
                            accentMarksRadiusLower=5.0, accentMarksRadiusUpper=1.5,
                            blobThresholdModeGamma=-0.7, blobThresholdModeEpsilon=1.0),
    # Illustration variants: one illustration mode each.
    "Variants/IO1": named("IO1", **mode("Illustration01")),
    "Variants/IO2": named("IO2", **mode("Illustration03")),
    "Variants/IO3": named("IO3", **mode("Illustration04")),
    "Variants/IO4": named("IO4", **mode("Illustration05")),
    "Variants/IO5": named("IO5", **mode("Illustration06", blobThresholdModeAlpha=4.0)),
    "Variants/IO6": named("IO6", **mode("Illustration08")),
    # Comic variants: the comic and flat-colour modes.
    "Variants/CB1": named("CB1", **mode("Comics01", blobThresholdModeAlpha=0.6, blobThresholdModeBeta=2.5)),
    "Variants/CB2": named("CB2", **mode("Comics03", blobThresholdModeAlpha=0.1, blobThresholdModeBeta=2.7)),
    "Variants/CB3": named("CB3", **mode("Flat02", postBlobsColorizeMapName="")),
    "Variants/CB4": named("CB4", **mode("Flat07", blobThresholdModeAlpha=0.5, blobThresholdModeBeta=1.0,
                                        blobThresholdModeGamma=0.3, blobThresholdModeDelta=1.0)),
    "Variants/CB5": named("CB5", **mode("Flat10", blobThresholdModeAlpha=0.25, blobThresholdModeBeta=1.0,
                                        postBlobsColorizeMapName=TEX + "kMQLineoBlobThresholdModeFlat10-v02.png")),
    "Variants/CB6": named("CB6", **mode("Flat14", blobThresholdModeAlpha=0.2, blobThresholdModeBeta=1.0)),
    "Variants/Photo Soft": {"highFreqUnsharpMaskStrength": 8.0, "lowFreqUnsharpMaskStrength": 1.3,
                            "postBlobsColorizeMapName": TEX + "Cinema-Silver-v01.png"},
    # Colour variants of the photo base.
    "Variants/Color Warm": named("Warm", postBlobsColorizeMapName=TEX + "Cinema-Gold-v01.png"),
    "Variants/Color Cool": named("Cool", postBlobsColorizeMapName=TEX + "Cinema-Platinum-v01.png"),
    "Variants/Color Faded": named("Faded", paperCompositeMode="kMQLineoPaperCompositeModeScreen",
                                  colorPaper="#303038"),
    "Variants/Color Vivid": named("Vivid", **mode("Flat17", postBlobsColorizeMapName=TEX + "RGB-Map-S0.5.png")),
    # Generation 028 draws Flat16 to Flat19 as one threshold at weightedResultThreshold: Pastel's
    # own threshold keeps its Flat18 from copying Vivid's Flat17 there (029 does not read it).
    "Variants/Color Pastel": named("Pastel", **mode(
        "Flat18", postBlobsColorizeMapName=TEX + "kMQLineoBlobThresholdModeFlat10-v05.png",
        weightedResultThreshold=0.5)),
    "Variants/Color Sepia": named("Sepia", postBlobsColorizeMapName=TEX + "Cinema-Bronze-v01.png"),
    # Grey, black-and-white, monochrome and spot-colour variants.
    "Variants/Gray Soft": named("Gray Soft", blobThresholdModeDelta=6.0),
    "Variants/Gray Hard": named("Gray Hard", blobThresholdModeDelta=2.0, weightedResultThreshold=0.45),
    "Variants/Gray Light": named("Gray Light", blobThresholdModeAlpha=0.35, blobThresholdModeBeta=0.8),
    "Variants/Gray Dark": named("Gray Dark", blobThresholdModeAlpha=0.0, blobThresholdModeBeta=0.45,
                                weightedResultThreshold=0.7),
    "Variants/BW Fine": named("BW Fine", highFreqBlurRadiusUpper=2.2, weightedResultThreshold=0.18),
    "Variants/BW Bold": named("BW Bold", highFreqBlurRadiusLower=1.4, highFreqBlurRadiusUpper=4.6,
                              weightedResultThreshold=0.3),
    "Variants/BW Ink": named("BW Ink", **ACCENTS),
    "Variants/BW Sketch": named("BW Sketch", weightedResultThreshold=0.08, linesAddBlobbyTexture=True,
                                linesAddBlobbyTextureName=TEX + "Lines-Dry-Brush-01.png"),
    "Variants/Mono Blue": named("Mono Blue", **tint("#1F3F8F", "#F2F5FB", "#0A1430")),
    "Variants/Mono Red": named("Mono Red", **tint("#A3201C", "#FBF1EF", "#3A0907")),
    "Variants/Mono Green": named("Mono Green", **tint("#2F6B30", "#F1F7EE", "#0E240F")),
    "Variants/Mono Brown": named("Mono Brown", **tint("#6B4226", "#F7EFE6", "#24150A")),
    "Variants/Mono Violet": named("Mono Violet", **tint("#5B2D8E", "#F5F0FA", "#1E0E30")),
    "Variants/Spot Red": named("Spot Red", colorBlobsA="#C62828"),
    "Variants/Spot Blue": named("Spot Blue", colorBlobsA="#1565C0"),
    "Variants/Spot Green": named("Spot Green", colorBlobsA="#2E7D32"),
    "Variants/Spot Orange": named("Spot Orange", colorBlobsA="#EF6C00"),
    # Set 09: optical styles and two more cel variants.
    "Optic/Gray": base(blobThresholdMode=BLOB + "SmoothLevels", weightedResultThreshold=0.6,
                       blobThresholdModeAlpha=0.05, blobThresholdModeBeta=0.65, blobThresholdModeGamma=1.0,
                       blobThresholdModeDelta=5.0, colorPaper="#FFFFFF"),
    "Optic/Halftone": {"blobThresholdMode": BLOB + "Levels", "blobThresholdModeDelta": 2.0,
                       "weightedResultThreshold": 0.5, "postBlobsAddTexture": True,
                       "postBlobsAddTextureName": TEX + "Paper-Newsprint-01.png", "postBlobsAddTextureCycle": 450},
    "Optic/Lineo v029 Black + Color": base(blobThresholdMode=BLOB + "Spot1", weightedResultThreshold=0.45,
                                           blobThresholdModeBeta=0.5, blobThresholdModeDelta=2.0,
                                           colorLinesA="#000000", colorPaper="#FFFFFF"),
    "Optic/colorBlobsA Old Green 01": {"colorBlobsA": "#4F6B3A"},
    "Default/CEL 2.3 C": mode("Illustration10", blobThresholdModeAlpha=0.35, blobThresholdModeBeta=1.0,
                              blobThresholdModeGamma=0.25, blobThresholdModeDelta=0.75),
    "Default/CEL 2.3 D": {"postBlobsColorizeMapName": TEX + "Color-+-Gray-v09.png", "lowFreqUnsharpMaskStrength": 2.0},
}


# Version-1 comic styles (Settings/Comic), read by the comic filters 008 to 018: lines
# of a difference of blurs with a neutral band between the two noise thresholds,
# specks removed, blobs from a locally contrasted value image, by blob mode.
def comic_v1(**keys):
    out = {
        "filterVersion": 0.7, "filterBaseResolution": 750.0,
        "noiseReductionEnabled": True, "noiseReductionThresholdDk": 0.15, "noiseReductionThresholdLt": 0.85,
        "noiseReductionFactorLt": 5.0, "noiseReductionFactorDk": 9.0,
        "noiseReductionPreEnhanceAlpha": 2.0, "noiseReductionPreEnhanceBeta": 1.5,
        "highFreqPreEnhanceMode": "kMQLineoPreEnhanceModeUnsharpMask",
        "highFreqBlurRadiusLower": 1.0, "highFreqBlurRadiusUpper": 2.5,
        "highFreqUnsharpMaskStrength": 14.0, "highFreqUnsharpMaskGain": 0.0,
        "lowFreqBlurRadiusLower": 3.0, "lowFreqBlurRadiusUpper": 60.0,
        "lowFreqUnsharpMaskStrength": 1.6, "lowFreqUnsharpMaskGain": 1.0, "lowFreqMidValue": 0.19,
        "blobThresholdMode": "kMQLineoBlobThresholdModeBW",
        "blobThresholdModeAlpha": 0.0, "blobThresholdModeBeta": 1.0, "blobThresholdModeGamma": 1.0,
        "blobThresholdModeDelta": 4.0, "weightedResultThreshold": 0.5,
        "weightedResultUpscale": False, "weightedResultAntiAlias": False,
    }
    out.update(keys)
    return out


COMIC_V1_STYLES = {
    "Comic/Comic V1 BW": comic_v1(filterName="Comic V1 BW"),
    "Comic/Comic V1 Levels": comic_v1(filterName="Comic V1 Levels", blobThresholdMode=BLOB + "Levels",
                                      weightedResultThreshold=0.62, blobThresholdModeAlpha=0.0,
                                      blobThresholdModeBeta=1.0, blobThresholdModeGamma=1.0,
                                      blobThresholdModeDelta=6.0),
    "Comic/Comic V1 Color": comic_v1(filterName="Comic V1 Color", blobThresholdMode=BLOB + "ColorRGB",
                                     lowFreqMidValue=0.08),
    "Comic/Comic V1 Outline": comic_v1(filterName="Comic V1 Outline", blobThresholdMode=BLOB + "Outline"),
    "Comic/Comic V1 Smooth": comic_v1(filterName="Comic V1 Smooth", weightedResultUpscale=True,
                                      weightedResultAntiAlias=True, highFreqBlurRadiusUpper=4.0,
                                      highFreqUnsharpMaskStrength=10.0, lowFreqMidValue=0.25,
                                      noiseReductionFactorDk=12.0),
}


# ---- generation 030's own tone modes ---------------------------------------------------
# Styles for the tone modes only generation 030 draws with these meanings (no set loads
# them): a halftone print, two flat-colour posters and a stark red-threshold comic.
HALFTONE_TILE = "Halftone-Dots-01.png"

GEN030_STYLES = {
    # Shadows in navy ink, the mid-tones printed as a screen of navy dots that thin out as the
    # tone lightens, the light side white. The dark side (below the threshold, in six levels of
    # 0 … 0.5) is ranged to 0.85 + 0.9 × level: the darkest level stays under 1 (solid ink), the
    # next comes to 1 (whole dots), the next to 1.15 (dots left where the screen passes 0.15).
    "Lineo v030 Halftone": base(blobThresholdMode=BLOB + "Halftone1", blobThresholdModeString1=TEX + HALFTONE_TILE,
                                weightedResultThreshold=0.5, blobThresholdModeAlpha=0.35,
                                blobThresholdModeBeta=1.25, blobThresholdModeDelta=6.0,
                                postBlobsAddTextureCycle=450, colorBlobsA="#1B2A49", colorLinesA="#101828",
                                colorPaper="#FFFDF6", compositionUseFrame=False),
    # Colour only in saturated shadows (saturation × darkness above α), white elsewhere, fine
    # dark detail darkened to 30 % by the accent step (δ threshold, γ and ε its range).
    "Lineo v030 Flat15": base(blobThresholdMode=BLOB + "Flat15", blobThresholdModeAlpha=0.04,
                              blobThresholdModeBeta=1.0, blobThresholdModeDelta=1.0, blobThresholdModeGamma=-0.7,
                              blobThresholdModeEpsilon=1.0, accentMarks=True, accentMarksStrength=4.0,
                              accentMarksGain=0.0, accentMarksRadiusLower=5.0, accentMarksRadiusUpper=1.5,
                              accentMarksApplyMode="kMQLineoAccentApplyModeCustom",
                              postBlobsColorizeMapName=TEX + "kMQLineoBlobThresholdModeFlat10-v05.png",
                              colorPaper="#FFFFFF"),
    # Poster colour wherever the picture is darker than lightness α, white above.
    "Lineo v030 Flat16": base(blobThresholdMode=BLOB + "Flat16", blobThresholdModeAlpha=0.55,
                              blobThresholdModeBeta=1.0,
                              postBlobsColorizeMapName=TEX + "kMQLineoBlobThresholdModeFlat10-v02.png",
                              colorPaper="#FFFFFF"),
    # Black where the red of the picture is at most the threshold, white above, heavy line.
    "Lineo v030 Comics02": base(blobThresholdMode=BLOB + "Comics02", weightedResultThreshold=0.3,
                                highFreqBlurRadiusUpper=3.6, colorLinesA="#000000", colorPaper="#FFFFFF",
                                compositionUseFrame=False),
}


def png(path, width, height, rows):
    """Writes 8-bit RGBA rows (bytes of 4 × width) as a PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def halftone_tile(path, side=64, pitch=8, radius=0.34):
    """A square screen of round dots, `pitch` pixels apart: grey cones rising from 0 at the dot's
    rim (`radius` × pitch) to 0.5 at its centre, black (0) between the dots. Subtracted from a
    tone above 1, a dot leaves white where the cone is below the tone's excess: lighter tones
    print smaller dots; a tone of 1 or below prints the whole dot."""
    rows = []
    for y in range(side):
        row = []
        for x in range(side):
            dx = (x + 0.5) % pitch - pitch / 2
            dy = (y + 0.5) % pitch - pitch / 2
            t = max(0.0, 1 - math.hypot(dx, dy) / (radius * pitch)) * 0.5
            v = round(t * 255)
            row += [v, v, v, 255]
        rows.append(row)
    png(path, side, side, rows)


# The earlier generations' sets. "Generations V1" (Settings/Generations V1) is drawn by generations
# 019 to 024 in the version-1 modes; "Generations V2" (Settings/Generations V2) by 025 and 026, whose
# spot styles colour the tones with the frame's own spot palette (026). Version 2 counts its radii at
# 640 pixels and uses its own mode codes (a different list: SmoothLevels and Spot1 to Spot3).
def generation_v1(**keys):
    out = comic_v1(noiseReductionFactorLt=4.0, noiseReductionFactorDk=6.0, lowFreqMidValue=0.22,
                   highFreqBlurRadiusUpper=2.8, highFreqUnsharpMaskStrength=12.0)
    out.update(keys)
    return out


def generation_v2(**keys):
    out = {
        "filterVersion": 2.0, "filterBaseResolution": 640.0,
        "noiseReductionEnabled": True, "noiseReductionFactorLt": 3.5, "noiseReductionFactorDk": 5.0,
        "noiseReductionPreEnhanceAlpha": 2.0, "noiseReductionPreEnhanceBeta": 1.0,
        "highFreqPreEnhanceMode": "kMQLineoPreEnhanceModeUnsharpMask",
        "highFreqBlurRadiusLower": 0.9, "highFreqBlurRadiusUpper": 3.4,
        "highFreqUnsharpMaskStrength": 18.0, "highFreqUnsharpMaskGain": 0.0,
        "lowFreqBlurRadiusLower": 3.0, "lowFreqBlurRadiusUpper": 48.0,
        "lowFreqUnsharpMaskStrength": 1.6, "lowFreqUnsharpMaskGain": 1.0, "lowFreqMidValue": 0.2,
        "blobThresholdMode": BLOB + "BW",
        "blobThresholdModeAlpha": 0.0, "blobThresholdModeBeta": 1.0, "blobThresholdModeGamma": 1.0,
        "blobThresholdModeDelta": 4.0, "weightedResultThreshold": 0.45,
        "weightedResultUpscale": False, "weightedResultAntiAlias": False, "weightedResultAddTexture": True,
    }
    out.update(keys)
    return out


# Generation 028's set (MQLineoStyleSets set 28): one style in each blob mode 0 to 28, a
# "Lineo v029" base of a matching look with an overlay naming the mode and its knobs. The
# saturation-lightness modes (Flat06 to Flat10, Flat12, Flat13, Flat15) take alpha as the
# threshold and beta as the power; delta scales blue before the test in Flat06 to Flat08.
GEN028 = {
    # The threshold modes read the blob image as it stands (no equalisation before them, unlike
    # 029): lifting its middle keeps dim scenes (a brick street under cloud) from flooding black.
    "Gen028/Brighter": {"lowFreqMidValue": 0.12},
    "Gen028/Halftone1": mode("Halftone1", weightedResultThreshold=0.3),
    "Gen028/ColorCMY": mode("ColorCMY", weightedResultThreshold=0.35, colorLinesA="#102040"),
    "Gen028/Outline": mode("Outline", weightedResultThreshold=0.12, colorLinesA="#000000"),
    # The spot base's accent marks are 029's (its Spot1 reads delta for them); 028 draws none.
    "Gen028/Spot1": mode("Spot1", accentMarks=False),
    "Gen028/Spot2": mode("Spot2", weightedResultThreshold=0.5, accentMarks=False),
    "Gen028/Spot3": mode("Spot3", weightedResultThreshold=0.4, accentMarks=False),
    "Gen028/Flat01": mode("Flat01", postBlobsColorizeMapName=""),
    "Gen028/Flat03": mode("Flat03", postBlobsColorizeMapName=""),
    # Each channel is thresholded at 0.75: a higher middle keeps mid-tones coloured.
    "Gen028/Flat04": mode("Flat04", lowFreqMidValue=0.45),
    "Gen028/Flat05": mode("Flat05"),
    "Gen028/Flat06": mode("Flat06", blobThresholdModeAlpha=0.25, blobThresholdModeBeta=1.0,
                          blobThresholdModeDelta=1.0),
    "Gen028/Flat08": mode("Flat08", blobThresholdModeAlpha=0.25, blobThresholdModeBeta=1.0,
                          blobThresholdModeDelta=1.0),
    "Gen028/Flat09": mode("Flat09", blobThresholdModeAlpha=0.2, blobThresholdModeBeta=1.0),
    "Gen028/Flat12": mode("Flat12", blobThresholdModeAlpha=0.15, blobThresholdModeBeta=1.0,
                          postBlobsColorizeMapName=TEX + "Color-+-Neutrals-v09.png"),
    "Gen028/Flat13": mode("Flat13", blobThresholdModeAlpha=0.15, blobThresholdModeBeta=1.0,
                          postBlobsColorizeMapName=TEX + "Color-+-Neutrals-v09.png"),
    "Gen028/Flat15": mode("Flat15", blobThresholdModeAlpha=0.15, blobThresholdModeBeta=1.0,
                          postBlobsColorizeMapName=TEX + "Color-+-Gray-v09.png", accentMarks=True,
                          accentMarksStrength=4.0, accentMarksGain=1.0, accentMarksRadiusLower=1.5,
                          accentMarksRadiusUpper=5.0, blobThresholdModeDelta=0.35, blobThresholdModeGamma=0.7,
                          blobThresholdModeEpsilon=0.3, accentMarksApplyMode="kMQLineoAccentApplyModeCustom"),
    "Gen028/Flat16": mode("Flat16", weightedResultThreshold=0.4),
    "Gen028/Flat19": mode("Flat19", weightedResultThreshold=0.3),
}


# Version-2 styles (Settings/V2), generation 027's set: one style in each version-2 blob
# mode. Colours are ";"-separated text; the paper texture is the filter's own.
def v2(name, blob, **keys):
    out = {
        "filterName": name, "filterVersion": 0.7, "filterBaseResolution": 640.0,
        "noiseReductionEnabled": True, "noiseReductionFactorLt": 4.0, "noiseReductionFactorDk": 3.5,
        "noiseReductionPreEnhanceAlpha": 2.0, "noiseReductionPreEnhanceBeta": 0.5,
        "highFreqPreEnhanceMode": "kMQLineoPreEnhanceModeUnsharpMask",
        "highFreqBlurRadiusLower": 0.9, "highFreqBlurRadiusUpper": 2.8,
        "highFreqUnsharpMaskStrength": 12.0, "highFreqUnsharpMaskGain": 0.0,
        "lowFreqBlurRadiusLower": 4.0, "lowFreqBlurRadiusUpper": 48.0,
        "lowFreqUnsharpMaskStrength": 1.6, "lowFreqUnsharpMaskGain": 1.0, "lowFreqMidValue": 0.0,
        "blobThresholdMode": BLOB + blob,
        "blobThresholdModeAlpha": 0.0, "blobThresholdModeBeta": 0.6, "blobThresholdModeGamma": 1.0,
        "blobThresholdModeDelta": 3.0, "weightedResultThreshold": 0.35,
        "colorBlobsA": "0.0; 0.0; 0.0; 1.0", "colorLinesA": "0.1; 0.1; 0.1; 1.0",
        "colorPaper": "0.975; 0.975; 0.975; 1.0",
        "weightedResultAddTexture": True,
        "weightedResultAddTextureName": TEX + "Copic Cool Gray C5 on Strathmore Marker Paper_1200dpi TILE v01_25%.png",
        "accentMarks": False, "accentMarksStrength": 1.0, "accentMarksGain": 0.0,
    }
    out.update(keys)
    return out


GENERATION_STYLES = {
    "Generations V1/Gen V1 BW": generation_v1(filterName="Gen V1 BW"),
    "Generations V1/Gen V1 Levels": generation_v1(filterName="Gen V1 Levels", blobThresholdMode=BLOB + "Levels",
                                                  weightedResultThreshold=0.62, blobThresholdModeDelta=4.0,
                                                  lowFreqMidValue=0.1),
    "Generations V1/Gen V1 Color": generation_v1(filterName="Gen V1 Color", blobThresholdMode=BLOB + "ColorRGB",
                                                 lowFreqMidValue=0.35),
    "Generations V1/Gen V1 Outline": generation_v1(filterName="Gen V1 Outline", blobThresholdMode=BLOB + "Outline",
                                                   lowFreqMidValue=0.3),
    # Smooth is also softer (a looser, fainter line, fewer shadows), so that generations 020 to 024,
    # which do not read the doubling and smoothing, still draw it apart from BW.
    "Generations V1/Gen V1 Smooth": generation_v1(filterName="Gen V1 Smooth", weightedResultUpscale=True,
                                                  weightedResultAntiAlias=True, highFreqBlurRadiusUpper=4.0,
                                                  highFreqUnsharpMaskStrength=10.0, lowFreqMidValue=0.3),
    "Generations V2/Gen V2 BW": generation_v2(filterName="Gen V2 BW"),
    "Generations V2/Gen V2 Levels": generation_v2(filterName="Gen V2 Levels", blobThresholdMode=BLOB + "Levels",
                                                  weightedResultThreshold=0.62, lowFreqMidValue=0.1),
    "Generations V2/Gen V2 SmoothLevels": generation_v2(filterName="Gen V2 SmoothLevels",
                                                        blobThresholdMode=BLOB + "SmoothLevels",
                                                        weightedResultThreshold=0.62, lowFreqMidValue=0.1),
    "Generations V2/Gen V2 Color": generation_v2(filterName="Gen V2 Color", blobThresholdMode=BLOB + "ColorRGB",
                                                 lowFreqMidValue=0.35),
    "Generations V2/Gen V2 Spot1": generation_v2(filterName="Gen V2 Spot1", blobThresholdMode=BLOB + "Spot1",
                                                 weightedResultThreshold=0.5),
    "Generations V2/Gen V2 Spot2": generation_v2(filterName="Gen V2 Spot2", blobThresholdMode=BLOB + "Spot2",
                                                 weightedResultThreshold=0.5),
    # 026 thresholds Spot2 and Spot3 alike at the style's threshold: Spot3's own keeps it apart.
    "Generations V2/Gen V2 Spot3": generation_v2(filterName="Gen V2 Spot3", blobThresholdMode=BLOB + "Spot3",
                                                 weightedResultThreshold=0.4),
}


V2_STYLES = {
    "V2/Ink": v2("Ink", "BW"),
    "V2/Levels": v2("Levels", "Levels", weightedResultThreshold=0.6),
    "V2/Smooth": v2("Smooth", "SmoothLevels", weightedResultThreshold=0.6, blobThresholdModeDelta=4.0,
                    blobThresholdModeAlpha=0.1),
    "V2/Colour": v2("Colour", "ColorRGB", weightedResultThreshold=0.45, highFreqBlurRadiusUpper=2.4),
    "V2/Print": v2("Print", "ColorCMY", weightedResultThreshold=0.45, highFreqBlurRadiusUpper=3.6),
    "V2/Outline": v2("Outline", "Outline", weightedResultThreshold=0.1, highFreqUnsharpMaskStrength=14.0),
    "V2/Spot One": v2("Spot One", "Spot1", weightedResultThreshold=0.5),
    "V2/Spot Two": v2("Spot Two", "Spot2", weightedResultThreshold=0.5),
    "V2/Spot Three": v2("Spot Three", "Spot3", weightedResultThreshold=0.4),
}


def main():
    halftone_tile(os.path.join(ROOT, "..", "Textures", HALFTONE_TILE))
    every = (list(STYLES.items()) + list(OTHER_SETS.items()) + list(COMIC_V1_STYLES.items()) +
             list(GEN030_STYLES.items()) + list(GENERATION_STYLES.items()) + list(GEN028.items()) +
             list(V2_STYLES.items()))
    for name, keys in every:
        path = os.path.join(ROOT, name + ".plist")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            plistlib.dump(keys, f, fmt=plistlib.FMT_XML, sort_keys=False)
    print(f"{len(every)} style plists written to {os.path.normpath(ROOT)}")


if __name__ == "__main__":
    main()
