// The growable vector: growth and shrink thresholds, range errors with
// their messages, insertion past the end, printing.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/cvector.h"

namespace {

const std::string kRangeMessage = "var(iter) warng out of range, at file:..\\..\\..\\render\\utils\\cvector.c func:unknown line:";

struct Item {
    int32_t id;
    float weight;
    char tag[4];
};

Item item(int id)
{
    Item it;
    memset(&it, 0, sizeof(it));
    it.id = id;
    it.weight = id * 0.5f;
    it.tag[0] = static_cast<char>('a' + id % 26);
    return it;
}

cvector* filled(int n)
{
    cvector* v = cvector_new(sizeof(Item));
    for (int i = 0; i < n; ++i) {
        Item it = item(i);
        EXPECT_EQ(0, cvector_push(v, &it));
    }
    return v;
}

int idAt(const cvector* v, size_t index)
{
    Item it;
    cvector_get_at(v, index, &it);
    return it.id;
}

}  // namespace

TEST(CVector, GrowthDoublesAndPushesNeverShrink)
{
    cvector* v = cvector_new(sizeof(Item));
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(256u, v->capacity);
    EXPECT_EQ(0u, cvector_count(v));
    EXPECT_EQ(cvector_begin(v), cvector_end(v));
    for (int i = 0; i < 256; ++i) {
        Item it = item(i);
        ASSERT_EQ(0, cvector_push(v, &it));
    }
    EXPECT_EQ(256u, v->capacity);
    Item it = item(256);
    ASSERT_EQ(0, cvector_push(v, &it));
    EXPECT_EQ(512u, v->capacity);
    EXPECT_EQ(257u, cvector_count(v));
    for (int i = 0; i < 257; ++i) ASSERT_EQ(i, idAt(v, i));
    EXPECT_EQ(nullptr, cvector_new(0));
    cvector_free(v);
    cvector_free(nullptr);
}

TEST(CVector, ShrinkThresholds)
{
    cvector* v = filled(1024);
    EXPECT_EQ(1024u, v->capacity);
    Item out;
    while (cvector_count(v) > 257) ASSERT_EQ(0, cvector_pop(v, &out));
    EXPECT_EQ(1024u, v->capacity);
    ASSERT_EQ(0, cvector_pop(v, &out));  // 256 left: a quarter of 1024
    EXPECT_EQ(256, out.id);
    EXPECT_EQ(512u, v->capacity);
    while (cvector_count(v) > 1) ASSERT_EQ(0, cvector_pop(v, &out));
    EXPECT_EQ(512u, v->capacity);  // below 1024 no shrinking
    EXPECT_EQ(0, idAt(v, 0));
    cvector_free(v);

    // Erase shrinks the same way.
    v = filled(1024);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(0, cvector_erase_at(v, 0));
    EXPECT_EQ(512u, v->capacity);
    EXPECT_EQ(768, idAt(v, 0));
    cvector_free(v);
}

TEST(CVector, PopEmptyLeavesOutAlone)
{
    cvector* v = cvector_new(sizeof(Item));
    Item out = item(99);
    EXPECT_EQ(2, cvector_pop(v, &out));
    EXPECT_EQ(99, out.id);
    cvector_free(v);
}

TEST(CVector, RangeErrorsAndMessages)
{
    cvector* v = filled(5);
    Item it = item(50);
    Item out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, cvector_insert(v, cvector_end(v), &it));  // use push to append
    EXPECT_EQ(-1, cvector_erase(v, cvector_end(v)));
    EXPECT_EQ(-1, cvector_erase_at(v, 5));
    EXPECT_EQ(-1, cvector_index_of(v, static_cast<uint8_t*>(cvector_begin(v)) - sizeof(Item)));
    EXPECT_EQ(-1, cvector_get(v, cvector_end(v), &out));
    const std::string err = testing::internal::GetCapturedStderr();
    size_t pos = 0;
    int messages = 0;
    while ((pos = err.find(kRangeMessage, pos)) != std::string::npos) {
        ++messages;
        pos += kRangeMessage.size();
        EXPECT_NE(std::string::npos, err.find("!!\n", pos));
    }
    EXPECT_EQ(5, messages) << err;
    EXPECT_EQ(5u, cvector_count(v));

    EXPECT_EQ(3, cvector_index_of(v, static_cast<uint8_t*>(cvector_begin(v)) + 3 * sizeof(Item)));
    EXPECT_EQ(0, cvector_get(v, cvector_next(v, cvector_begin(v)), &out));
    EXPECT_EQ(1, out.id);
    EXPECT_EQ(0, cvector_value(v, cvector_begin(v), &out));
    EXPECT_EQ(0, out.id);
    cvector_free(v);
}

TEST(CVector, InsertAndEraseMoveElements)
{
    cvector* v = filled(4);  // 0 1 2 3
    Item it = item(40);
    void* second = static_cast<uint8_t*>(cvector_begin(v)) + sizeof(Item);
    ASSERT_EQ(0, cvector_insert(v, second, &it));  // 0 40 1 2 3
    ASSERT_EQ(0, cvector_insert_at(v, 0, &it));    // 40 0 40 1 2 3
    const int expected[] = {40, 0, 40, 1, 2, 3};
    ASSERT_EQ(6u, cvector_count(v));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], idAt(v, i));
    ASSERT_EQ(0, cvector_erase(v, second));        // 40 40 1 2 3
    ASSERT_EQ(0, cvector_erase_at(v, 4));          // 40 40 1 2
    const int after[] = {40, 40, 1, 2};
    ASSERT_EQ(4u, cvector_count(v));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], idAt(v, i));
    // An index inside the room but at or past the end is out of range.
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, cvector_insert_at(v, 4, &it));
    EXPECT_EQ(-1, cvector_insert_at(v, 100, &it));
    testing::internal::GetCapturedStderr();
    cvector_free(v);

    // Inserting into a full vector grows it and keeps the position right.
    v = filled(256);
    ASSERT_EQ(0, cvector_insert(v, static_cast<uint8_t*>(cvector_begin(v)) + 10 * sizeof(Item), &it));
    EXPECT_EQ(512u, v->capacity);
    EXPECT_EQ(9, idAt(v, 9));
    EXPECT_EQ(40, idAt(v, 10));
    EXPECT_EQ(10, idAt(v, 11));
    EXPECT_EQ(255, idAt(v, 256));
    cvector_free(v);
}

TEST(CVector, InsertPastTheRoomZeroFillsTheGap)
{
    cvector* v = filled(3);
    Item it = item(7);
    ASSERT_EQ(0, cvector_insert_at(v, 600, &it));
    EXPECT_EQ(601u, cvector_count(v));
    EXPECT_EQ(1024u, v->capacity);
    EXPECT_EQ(2, idAt(v, 2));
    EXPECT_EQ(7, idAt(v, 600));
    Item zero;
    memset(&zero, 0, sizeof(zero));
    for (size_t i = 3; i < 600; ++i) {
        Item got;
        cvector_get_at(v, i, &got);
        ASSERT_EQ(0, memcmp(&zero, &got, sizeof(got))) << i;
    }
    cvector_free(v);
}

TEST(CVector, InfoAndDump)
{
    cvector* v = cvector_new(sizeof(int32_t));
    testing::internal::CaptureStderr();
    cvector_dump(v);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, err.find("file:..\\..\\..\\render\\utils\\cvector.c func:unknown line:"));
    EXPECT_NE(std::string::npos, err.find(" error, null length cvector!!\n"));
    for (int32_t x : {5, -3}) cvector_push(v, &x);
    testing::internal::CaptureStdout();
    cvector_info(v);
    cvector_dump(v);
    fflush(stdout);
    EXPECT_EQ("\n\ntot :unknown : 256\nlen :unknown : 2\nsize:unknown : 4\n\nvar:5 at:0\nvar:-3 at:1\n",
              testing::internal::GetCapturedStdout());
    cvector_free(v);
}
