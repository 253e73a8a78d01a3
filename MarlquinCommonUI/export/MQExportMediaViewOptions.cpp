/*
 * Moves what an object-form host filled in into the typed fields the sheet reads. setupForObjC()
 * is the way in: it runs the text lists through targetsFromNames() and the style mirrors through
 * copyStyle(). It has to run after the host has filled the mirrors and before the typed fields are
 * read, since later changes to a mirror are not carried over.
 */
#include "MQExportMediaViewOptions.h"

#include <UIKit/UIColor.h>

std::vector<MQExportMediaOptionType> MQExportMediaViewOptions::targetsFromNames(const std::vector<std::string>& names) {
    std::vector<MQExportMediaOptionType> targets;
    for (const auto& name : names)
        if (auto t = MQExportMediaOptionType::fromRawValue(name)) targets.push_back(*t);
    return targets;
}

void MQExportMediaViewOptions::copyStyle(const MQViewStyleObjC& mirror, MQViewStyle& style) {
    using Colour = std::shared_ptr<UIColor>;
    // A mirror value that is absent or of another type leaves the style's present value alone, so
    // this adds to a style and does not reset it.
    if (auto c = MQViewStyleObjC::value<Colour>(mirror.foregroundColor)) style.foregroundColor = *c;
    if (auto c = MQViewStyleObjC::value<Colour>(mirror.backgroundColor)) style.backgroundColor = *c;
    if (auto c = MQViewStyleObjC::value<Colour>(mirror.borderColor)) style.borderColor = *c;
    if (auto v = MQViewStyleObjC::value<CGFloat>(mirror.borderWidth)) style.borderWidth = *v;
    if (auto v = MQViewStyleObjC::value<UIImageSymbolWeight>(mirror.imageWeight)) style.imageWeight = *v;
    if (auto v = MQViewStyleObjC::value<UIFontWeight>(mirror.fontWeight)) style.fontWeight = *v;
    if (auto v = MQViewStyleObjC::value<CornerType>(mirror.cornerType)) style.cornerType = *v;
    if (auto v = MQViewStyleObjC::value<CGFloat>(mirror.height)) style.height = *v;
    if (auto v = MQViewStyleObjC::value<CGFloat>(mirror.width)) style.width = *v;
    if (auto v = MQViewStyleObjC::value<CGFloat>(mirror.padding)) style.padding = *v;
}

void MQExportMediaViewOptions::setupForObjC() {
    // The text lists start out with the default names, so this replaces a typed list the host set
    // directly, unless the matching text list was emptied first.
    if (!availableImageExportOptionTypesObjC.empty())
        availableImageExportOptionTypes = targetsFromNames(availableImageExportOptionTypesObjC);
    // The movie list is converted the same way: otherwise an object-form host
    // could never change the movie targets.
    if (!availableVideoExportOptionTypesObjC.empty())
        availableVideoExportOptionTypes = targetsFromNames(availableVideoExportOptionTypesObjC);
    if (iconsStyleObjC) copyStyle(*iconsStyleObjC, iconsStyle);
    if (hashTagStyleObjC) copyStyle(*hashTagStyleObjC, hashTagStyle);
}
