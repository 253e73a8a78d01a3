#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSKeyedArchiver.h>

#include <gtest/gtest.h>

namespace {

struct Shape : NSCoding {
    CGPoint point;
    CGSize size;
    CGRect rect;
    std::string className() const override { return "TestShape"; }
    void encodeWithCoder(NSCoder& c) const override {
        c.encodeCGPoint(point, ".point");
        c.encodeCGSize(size, ".size");
        c.encodeCGRect(rect, ".rect");
    }
    bool initWithCoder(const NSCoder& c) override {
        point = c.decodeCGPointForKey(".point");
        size = c.decodeCGSizeForKey(".size");
        rect = c.decodeCGRectForKey(".rect");
        // Succeeds whatever the keys held, so bad geometry shows up as zero values instead of a
        // null object.
        return true;
    }
};

/// Holds texts where the shape keeps its geometry.
struct Texts : NSCoding {
    std::string point, rect;
    // Must equal Shape's name, since the archive identifies the class by it.
    std::string className() const override { return "TestShape"; }
    void encodeWithCoder(NSCoder& c) const override {
        c.encodePlist(point, ".point");
        c.encodePlist(rect, ".rect");
    }
    bool initWithCoder(const NSCoder& c) override {
        point = c.decodePlistForKey(".point").stringValue();
        rect = c.decodePlistForKey(".rect").stringValue();
        return true;
    }
};

TEST(GeometryCoding, PointsSizesAndRectsRoundTripExactly) {
    NSKeyedArchiver::registerClass("TestShape", [] { return std::make_shared<Shape>(); });
    auto shape = std::make_shared<Shape>();
    shape->point = {0.1, -2.5e-7};
    shape->size = {1132, 750};
    // One third needs all its digits and 1e300 an exponent, so rounding in the text would break
    // the exact comparison below.
    shape->rect = {{-3, 4.25}, {1.0 / 3.0, 1e300}};
    const auto data = NSKeyedArchiver::archivedDataWithRootObject(shape);
    ASSERT_TRUE(data);
    const auto back = NSKeyedUnarchiver::unarchivedObjectOfClass<Shape>({"TestShape"}, *data);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->point, shape->point);
    EXPECT_EQ(back->size, shape->size);
    EXPECT_EQ(back->rect, shape->rect);

    // The stored form is the platform's text.
    NSKeyedArchiver::registerClass("TestShape", [] { return std::make_shared<Texts>(); });
    const auto texts = NSKeyedUnarchiver::unarchivedObjectOfClass<Texts>({"TestShape"}, *data);
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(texts->point, "{0.1, -2.5e-07}");
    EXPECT_EQ(texts->rect, "{{-3, 4.25}, {0.3333333333333333, 1e+300}}");
}

TEST(GeometryCoding, MissingOrMalformedValuesDecodeAsZero) {
    NSKeyedArchiver::registerClass("TestShape", [] { return std::make_shared<Texts>(); });
    auto texts = std::make_shared<Texts>();
    // One number too many: the whole point becomes zero, not (1, 2).
    texts->point = "{1, 2, 3}";
    // One bad word discards the whole rect, its readable origin included.
    texts->rect = "{{1, 2}, {three, 4}}";
    const auto data = NSKeyedArchiver::archivedDataWithRootObject(texts);
    ASSERT_TRUE(data);
    NSKeyedArchiver::registerClass("TestShape", [] { return std::make_shared<Shape>(); });
    const auto shape = NSKeyedUnarchiver::unarchivedObjectOfClass<Shape>({"TestShape"}, *data);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->point, CGPointZero);
    EXPECT_EQ(shape->size, CGSizeZero);  // absent
    EXPECT_EQ(shape->rect, CGRectZero);
}

}  // namespace
