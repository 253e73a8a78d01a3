#!/usr/bin/env python3
"""Writes the style plists of the app's style set into app/Resources/Settings.

Each style is a base plist plus overlays (later keys win); the app names the
styles, so no plist carries a filterName. What each style should look like is
described in app/Resources/Settings/README.md. Run from anywhere:

    python3 tools/make_styles.py
"""
import os
import plistlib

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


STYLES = {
    # ---- Default ------------------------------------------------------------------
    # Flat three-tone colour illustration under a medium ink line, soft painted frame.
    "Default/Illustration": base(
        blobThresholdMode=BLOB + "Illustration09",
        postBlobsColorizeMapName=TEX + "Color-+-Neutrals-v09.png",
        postBlobsAddTexture=True,
        highFreqBlurRadiusUpper=3.0,
        colorPaper="#FBF8F1",
    ),
    "Default/Illustration | Adjust": {
        "highFreqBlurRadiusUpper": 3.2,
        "noiseReductionFactorDk": 4.0,
        "postPaperAddTexture": True,
        "postPaperAddTextureName": TEX + "Paper-Cold-Press-01.png",
    },
    "Default/LUX Bright Less Flesh Tones": {
        "postBlobsColorizeMapName": TEX + "RGB-Map-S0.5.png",
        "lowFreqMidValue": 0.05,
        "lowFreqUnsharpMaskStrength": 1.4,
    },
    "Default/RAY": {
        "postBlobsColorizeMapName": TEX + "kMQLineoBlobThresholdModeFlat10-v05.png",
        "highFreqBlurRadiusUpper": 2.4,
        "colorLinesA": "#2B2F3A",
        "colorPaper": "#FFFFFF",
    },
    # Comic book: solid black shadows, white highlights, flat colour between, bold line.
    "Default/Comics": base(
        blobThresholdMode=BLOB + "Comics01",
        blobThresholdModeAlpha=0.22,
        blobThresholdModeBeta=0.88,
        postBlobsColorizeMapName=TEX + "Color-+-Gray-v09.png",
        highFreqBlurRadiusLower=1.2,
        highFreqBlurRadiusUpper=3.6,
        highFreqUnsharpMaskStrength=14.0,
        noiseReductionFactorLt=5.0,
        noiseReductionFactorDk=5.0,
        colorLinesA="#000000",
        colorPaper="#FFFFFF",
        compositionUseFrame=False,
    ),
    "Default/POOL": {
        "postBlobsColorizeMapName": TEX + "kMQLineoBlobThresholdModeFlat10-v02.png",
        "blobThresholdModeAlpha": 0.18,
        "blobThresholdModeBeta": 0.8,
        "colorLinesA": "#10233A",
        "colorPaper": "#F4FAFD",
    },
    # Pure ink: black line and solid black shadows on white paper.
    "Default/Basic": base(
        blobThresholdMode=BLOB + "BW",
        weightedResultThreshold=0.22,
        colorLinesA="#000000",
        colorPaper="#FFFFFF",
        compositionUseFrame=False,
    ),
    # Earth-toned wash in three levels on canvas, with a dry-brush line.
    "Default/GROUND": {
        "blobThresholdMode": BLOB + "Levels",
        "weightedResultThreshold": 0.5,
        "blobThresholdModeAlpha": 0.0,
        "blobThresholdModeBeta": 0.55,
        "blobThresholdModeDelta": 3.0,
        "colorBlobsA": "#5A4232",
        "colorBlobsGround": "#F3EBDD",
        "postPaperAddTexture": True,
        "postPaperAddTextureName": TEX + "Paper-Canvas-01.png",
        "linesAddBlobbyTexture": True,
        "linesAddBlobbyTextureName": TEX + "Lines-Dry-Brush-01.png",
    },
    "Default/GROUND | Adjust": {
        "colorLinesA": "#2E2118",
        "lowFreqMidValue": 0.03,
        "compositionUseFrame": True,
    },
    # Photographic colour (half saturation) under a fine line.
    "Default/Photo": base(
        blobThresholdMode=BLOB + "ColorRGB",
        postBlobsColorizeMapName="",
        highFreqBlurRadiusLower=0.8,
        highFreqBlurRadiusUpper=2.2,
        highFreqUnsharpMaskStrength=10.0,
        colorLinesA="#202020",
    ),
    "Default/ECHO": {
        "postBlobsColorizeMapName": TEX + "Echo-Split-Tone-v01.png",
        "colorLinesA": "#14303A",
        "colorPaper": "#FCFAF6",
    },
    # Heat map: the tone layer mapped from deep violet through red to pale yellow.
    "Default/Gradient": base(
        blobThresholdMode=BLOB + "Flat11",
        postBlobsColorizeMapName=TEX + "Gradient-Heat-v01.png",
        lowFreqUnsharpMaskStrength=1.8,
        colorLinesA="#0A0410",
        colorPaper="#FFFFFF",
        compositionUseFrame=False,
    ),
    # ---- Swiss: bold two-tone posters ---------------------------------------------
    "Swiss/Illustration": base(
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
    ),
    "Swiss/Illustration | Adjust": {"noiseReductionPreEnhanceAlpha": 3.0, "lowFreqUnsharpMaskStrength": 1.8},
    "Swiss/METRO Alt": tint("#1F4E79", "#EEF2F5", "#0E1A26"),
    "Swiss/MAX": tint("#D7261E", "#FFFFFF", "#111111"),
    "Swiss/SOPHIE": tint("#2F5DA8", "#FBF4E6", "#101A33"),
    "Swiss/LARS Alt": tint("#1A1A1A", "#F6D32D", "#000000"),
    "Swiss/TIPI": tint("#2E7D5B", "#F9E1E0", "#143D2C"),
    # ---- Cinema: photographic toning ----------------------------------------------
    "Cinema/PLATINUM": {"postBlobsColorizeMapName": TEX + "Cinema-Platinum-v01.png", "colorLinesA": "#101418"},
    "Cinema/GOLD": {"postBlobsColorizeMapName": TEX + "Cinema-Gold-v01.png", "colorLinesA": "#24160A",
                    "colorPaper": "#FFF8EC"},
    "Cinema/BRONZE": {"postBlobsColorizeMapName": TEX + "Cinema-Bronze-v01.png", "colorLinesA": "#2A170C",
                      "postPaperAddTexture": True, "postPaperAddTextureName": TEX + "Paper-Cold-Press-01.png"},
    "Cinema/SILVER": {"postBlobsColorizeMapName": TEX + "Cinema-Silver-v01.png", "colorLinesA": "#000000",
                      "colorPaper": "#FFFFFF"},
    # ---- Mono (Topaz): smooth four-tone monochrome in one ink colour --------------
    "Mono/Topaz": base(
        blobThresholdMode=BLOB + "Levels",
        weightedResultThreshold=0.7,
        blobThresholdModeAlpha=0.0,
        blobThresholdModeBeta=0.75,
        blobThresholdModeDelta=5.0,
        colorPaper="#FFFFFF",
        postPaperAddTexture=True,
        postPaperAddTextureName=TEX + "Paper-Cold-Press-01.png",
    ),
    "Mono/Topaz Adjust": {"lowFreqUnsharpMaskStrength": 1.8, "noiseReductionFactorLt": 4.5},
    "Mono/Topaz ORANGE": tint("#B34700", "#FFF3E6", "#3D1800"),
    "Mono/Topaz BLUE": tint("#1F4FA3", "#EEF3FB", "#0B1C3A"),
    "Mono/Topaz GREEN": tint("#2F7A34", "#F0F7EE", "#0F2A12"),
    "Mono/Topaz YELLOW": tint("#B38600", "#FFF9E0", "#3A2C00"),
    "Mono/Topaz AQUA": tint("#00838F", "#E8F8F9", "#00363B"),
    "Mono/Topaz HOT": tint("#C2185B", "#FDEBF2", "#45091F"),
    # ---- Mercury: comic variants ---------------------------------------------------
    "Mercury/PERRY": {"colorPaper": "#F7F1E3", "postPaperAddTexture": True,
                      "postPaperAddTextureName": TEX + "Paper-Newsprint-01.png"},
    "Mercury/LIDA": {"postBlobsColorizeMapName": TEX + "kMQLineoBlobThresholdModeFlat10-v05.png",
                     "colorLinesA": "#3A2A4A", "blobThresholdModeBeta": 0.92},
    "Mercury/OBIE": {"postBlobsColorizeMapName": TEX + "kMQLineoBlobThresholdModeFlat10-v02.png",
                     "blobThresholdModeAlpha": 0.28, "highFreqBlurRadiusUpper": 4.2},
    "Mercury/ALMA": {"postBlobsColorizeMapName": TEX + "Color-+-Neutrals-v09.png", "colorPaper": "#FFF6EA",
                     "colorLinesA": "#4A2E1E", "linesAddBlobbyTexture": True,
                     "linesAddBlobbyTextureName": TEX + "Lines-Ink-Blots-01.png"},
}


def main():
    for name, keys in STYLES.items():
        path = os.path.join(ROOT, name + ".plist")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            plistlib.dump(keys, f, fmt=plistlib.FMT_XML, sort_keys=False)
    print(f"{len(STYLES)} style plists written to {os.path.normpath(ROOT)}")


if __name__ == "__main__":
    main()
