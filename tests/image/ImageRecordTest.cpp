#include <gtest/gtest.h>

#include "image/Image.h"

using velmora::Image;

TEST(ImageRecord, NewRecordIsEmpty) {
    Image<double> image;
    EXPECT_EQ(image.samples, nullptr);
    EXPECT_EQ(image.elementCount, 0);
    EXPECT_EQ(image.auxTag, 0);
}
