// Tests of the "ImageBuffer" template and of the per-request image description.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CImageBuffer.h"
#include "driver/CImageLayout2D.h"
#include "foundation/Eqx.h"
#include "platform/proplib/qxPropHandling.h"
#include "tests/support/PlatformRootScope.h"

using qx::CImageBuffer;
using qx::CImageLayout2D;

namespace {

// Checks how a CImageBuffer publishes an image layout into a property list. The fixture resets the
// property library, builds the template list and a request list, and lets the CImageBuffer make
// its own copy of the template in the request. The tests then work in two steps: SetImageLayout
// compares the layout with what was published and sets one dirty bit per changed property, and
// UpdateProps writes the marked ones and returns how many values it wrote. Results are read back
// by property position, so the order of the template matters to every lookup.
class ImageBufferTest : public ::testing::Test {
protected:
  void SetUp() override {
    PropLibResetAll();
    m_root = CCompHandle().CreateList("TestRoot", 0, 3);
    m_template = qx::CreateImageBufferTemplate(m_root);
    m_request = m_root.CreateList("Entry 0", 0, 3);
    m_request.CreateProperty("State", qx::vtInt, 5); // positions 0 and 1 of a request list are taken
    m_request.CreateProperty("Result", qx::vtInt, 5);
    m_image = std::make_unique<CImageBuffer>(m_template, m_request, "Image", nullptr);
  }
  void TearDown() override {
    // The image holds handles into the library's lists, so it goes before the library is reset.
    m_image.reset();
    PropLibResetAll();
  }

  CCompHandle Prop(qx::ImageBufferProperty p) const { return m_image->GetProperty(p); }
  int Int(qx::ImageBufferProperty p, int index = 0) const { return Prop(p).ReadInt(index); }
  // Number of values the property holds, which for the per-channel properties should follow the
  // channel count.
  int ValueCount(qx::ImageBufferProperty p) const { return Prop(p).GetIntParam(QXP_SEL_VALUE_COUNT); }
  // A Mono8 layout with heap memory large enough for every format used here.
  std::unique_ptr<CImageLayout2D> MakeLayout(qx::BufferPixelFormat format, int w, int h) {
    auto layout = std::make_unique<CImageLayout2D>(qx::ibpfMono8);
    auto buffer = std::make_unique<qx::CPoolBuffer>(0, false, 0);
    // 6 x 640 x 480 is 1,843,200 bytes, reserved before the layout takes the buffer over. A later
    // Allocate with a bigger format then finds room and keeps the same address, which the tests
    // counting writes depend on.
    buffer->EnsureCapacity(6u * 640 * 480);
    layout->SetBuffer(std::move(buffer));
    layout->Allocate(format, w, h);
    return layout;
  }

  // Declared first, so it is set up before the handles and the image and outlives them.
  qxtest::PlatformRootScope m_rootScope;
  CCompHandle m_root{-1};
  CCompHandle m_template{-1};
  CCompHandle m_request{-1};
  std::unique_ptr<CImageBuffer> m_image;
};

// One expected row of the template, compared field by field with the property found at that
// position.
struct TemplateEntry {
  int position;
  const char* name;
  int type;
  int flags;
  const char* defaultText; // value 0 as text; null: no value check (pointers)
};

// Catches a property at the wrong position (the request engine and the
// application reach them by position), a wrong type, flag word or default.
TEST_F(ImageBufferTest, TemplateHasEveryPropertyAtItsPosition) {
  EXPECT_EQ("ImageBuffer", m_template.GetName());
  EXPECT_EQ("The list contains features describing the captured image data", m_template.GetStringParam(QXP_SEL_DOC));
  const TemplateEntry entries[] = {
    {0, "MemoryMode", qx::vtInt, 5, "Auto"},      {1, "Data", qx::vtPointer, 5, nullptr},
    {2, "Size", qx::vtInt, 5, "0"},               {3, "Footer", qx::vtPointer, 5, nullptr},
    {4, "FooterSize", qx::vtInt, 5, "0"},         {5, "WidthTotal", qx::vtInt, 5, "0"},
    {6, "HeightTotal", qx::vtInt, 5, "0"},        {7, "Width", qx::vtInt, 5, "0"},
    {8, "Height", qx::vtInt, 5, "0"},             {9, "OffsetX", qx::vtInt, 5, "0"},
    {10, "OffsetY", qx::vtInt, 5, "0"},           {11, "PixelFormat", qx::vtInt, 5, "Raw"},
    {12, "BytesPerPixel", qx::vtInt, 5, "0"},     {13, "BayerMosaicParity", qx::vtInt, 5, "Undefined"},
    {14, "ChannelCount", qx::vtInt, 5, "1"},      {15, "ChannelDesc", qx::vtString, 1, ""},
    {16, "PixelPitch", qx::vtInt, 1, "0"},        {17, "LinePitch", qx::vtInt, 1, "0"},
    {18, "ChannelBitDepth", qx::vtInt, 1, "0"},   {19, "ChannelOffset", qx::vtInt, 1, "0"},
  };
  const CCompHandle first = m_template.FirstChild();
  // The exact count also catches a property added at the end, which the loop over the table would
  // not visit.
  EXPECT_EQ(20, first.GetEntryCount());
  for (const TemplateEntry& e : entries) {
    const CCompHandle p = first.ChildAt(e.position);
    // Stops here on a missing property, as the checks below would all read through an invalid
    // handle.
    ASSERT_TRUE(p.IsValid()) << e.name;
    EXPECT_EQ(e.name, p.GetName());
    EXPECT_EQ(QXP_CT_PROPERTY | e.type, p.GetType()) << e.name;
    // Compares the low 12 bits of the flag word and ignores whatever is set above them.
    EXPECT_EQ(e.flags, p.GetIntParam(QXP_SEL_FLAGS_GET) & 0xFFF) << e.name;
    if (e.defaultText != nullptr) {
      EXPECT_EQ(e.defaultText, p.ReadAsString()) << e.name;
    }
    EXPECT_FALSE(p.GetStringParam(QXP_SEL_DOC).empty()) << e.name;
  }
  std::vector<std::pair<std::string, int>> dict;
  first.ChildAt(qx::ibpPixelFormat).GetDictEntries(dict);
  ASSERT_EQ(26u, dict.size());
  EXPECT_EQ(std::make_pair(std::string("Raw"), 0), dict.front());
  // The dictionary keeps its own order, not that of the values: this entry is negative as an int
  // yet sits fifth, and the last entry has the value 12.
  EXPECT_EQ(std::make_pair(std::string("Mono12Packed_V1"), static_cast<int>(0x80000000u)), dict[4]);
  EXPECT_EQ(std::make_pair(std::string("YUV422Planar"), 12), dict.back());
  first.ChildAt(qx::ibpBayerMosaicParity).GetDictEntries(dict);
  // The same vector is passed again; a size of 5 and not 31 shows that the call replaces the old
  // contents.
  EXPECT_EQ(5u, dict.size());
  // The request's copy sits at position 2 of the request list.
  EXPECT_EQ(2, m_image->GetList().GetHandle() & 0xFFFF);
  EXPECT_EQ("Image", m_image->GetList().GetName());
}

// The first publication rewrites the whole per-channel group (cached count 0).
TEST_F(ImageBufferTest, FirstPublicationWritesEverything) {
  auto layout = MakeLayout(qx::ibpfMono8, 640, 480);
  m_image->SetImageLayout(layout.get());
  // Bit n stands for the property at position n. This mask covers bits 14 to 19 (0xFC000), from
  // ChannelCount to ChannelOffset.
  const uint32_t channelGroup = 0xFu << 16 | 3u << 14;
  EXPECT_EQ(channelGroup, m_image->GetDirtyBits() & channelGroup);
  // A loose lower bound; the exact write counts are checked in the next test.
  EXPECT_GT(m_image->UpdateProps(), 10);
  EXPECT_EQ(0u, m_image->GetDirtyBits());
  EXPECT_EQ(layout->GetBufferPointer(), Prop(qx::ibpData).ReadPointer());
  // The footer starts right behind the pixels, here 307,200 bytes after the start of the data.
  EXPECT_EQ(static_cast<uint8_t*>(layout->GetBufferPointer()) + 640 * 480, Prop(qx::ibpFooter).ReadPointer());
  EXPECT_EQ(640 * 480, Int(qx::ibpSize));
  EXPECT_EQ(640, Int(qx::ibpWidth));
  EXPECT_EQ(640, Int(qx::ibpWidthTotal));
  EXPECT_EQ(480, Int(qx::ibpHeightTotal));
  EXPECT_EQ(qx::ibpfMono8, Int(qx::ibpPixelFormat));
  EXPECT_EQ(1, Int(qx::ibpChannelCount));
  // A layout without a Bayer attribute publishes -1.
  EXPECT_EQ(-1, Int(qx::ibpBayerMosaicParity));
  EXPECT_EQ(640, Int(qx::ibpLinePitch));
  EXPECT_EQ("Mono8", Prop(qx::ibpChannelDesc).ReadString());
  for (const auto p : {qx::ibpPixelPitch, qx::ibpLinePitch, qx::ibpChannelOffset, qx::ibpChannelBitDepth,
                       qx::ibpChannelDesc}) {
    EXPECT_EQ(1, ValueCount(p));
  }
}

// Publishing costs only what changed: nothing for the same image, Data and
// Footer for a new buffer, the channel group only when the count changes.
TEST_F(ImageBufferTest, RewritesOnlyChangedProperties) {
  auto layout = MakeLayout(qx::ibpfMono8, 640, 480);
  m_image->SetImageLayout(layout.get());
  m_image->UpdateProps();

  m_image->SetImageLayout(layout.get());
  // Marks come from comparing values, so setting an unchanged layout again costs no write.
  EXPECT_EQ(0, m_image->UpdateProps());

  auto other = MakeLayout(qx::ibpfMono8, 640, 480); // same image in other memory
  m_image->SetImageLayout(other.get());
  EXPECT_EQ(2, m_image->UpdateProps()); // Data and Footer
  EXPECT_EQ(other->GetBufferPointer(), Prop(qx::ibpData).ReadPointer());

  // Changing the layout object alone publishes nothing; the new offset is noticed at the next
  // SetImageLayout.
  other->SetAttribute(qx::ilaOffsetX, 16);
  m_image->SetImageLayout(other.get());
  EXPECT_EQ(1, m_image->UpdateProps());
  EXPECT_EQ(16, Int(qx::ibpOffsetX));

  // Mono8 -> RGB888Packed in the same memory: PixelFormat, Size, Footer,
  // BytesPerPixel, ChannelCount, five value counts and 3 x 5 channel values.
  other->Allocate(qx::ibpfRGB888Packed, 640, 480);
  m_image->SetImageLayout(other.get());
  // Data is not among the 25: the RGB image needs 921,600 bytes and fits the memory reserved by
  // MakeLayout. Footer does move, because it follows the larger payload.
  EXPECT_EQ(25, m_image->UpdateProps());
  EXPECT_EQ(3, Int(qx::ibpChannelCount));
  EXPECT_EQ(3, Int(qx::ibpBytesPerPixel));
  for (const auto p : {qx::ibpPixelPitch, qx::ibpLinePitch, qx::ibpChannelOffset, qx::ibpChannelBitDepth,
                       qx::ibpChannelDesc}) {
    EXPECT_EQ(3, ValueCount(p));
  }
  const char* desc[] = {"R", "G", "B"};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(3, Int(qx::ibpPixelPitch, c));
    // Packed channels share their lines, so all three report the full pitch of 1920 bytes.
    EXPECT_EQ(3 * 640, Int(qx::ibpLinePitch, c));
    EXPECT_EQ(0, Int(qx::ibpChannelOffset, c));
    EXPECT_EQ(8, Int(qx::ibpChannelBitDepth, c));
    EXPECT_EQ(desc[c], Prop(qx::ibpChannelDesc).ReadString(c));
  }

  // Planar formats: only the offsets and pitches that changed, count unchanged.
  other->Allocate(qx::ibpfYUV422Planar, 640, 480);
  m_image->SetImageLayout(other.get());
  m_image->UpdateProps();
  EXPECT_EQ(640 * 480, Int(qx::ibpChannelOffset, 1));
  // The U plane starts after 307,200 bytes of Y and takes half as many, which puts V at 460,800.
  // The chroma lines are half as long, 320 bytes.
  EXPECT_EQ(640 * 480 * 3 / 2, Int(qx::ibpChannelOffset, 2));
  EXPECT_EQ(320, Int(qx::ibpLinePitch, 2));
  EXPECT_EQ("V", Prop(qx::ibpChannelDesc).ReadString(2));
}

// A layout may describe an image before it has memory. Its geometry is published, Data keeps the
// pointer written earlier, and Footer becomes null because there is no start address to add the
// size to.
TEST_F(ImageBufferTest, LayoutWithoutBufferKeepsDataAndPublishesNoFooter) {
  auto layout = MakeLayout(qx::ibpfMono8, 64, 8);
  m_image->SetImageLayout(layout.get());
  m_image->UpdateProps();
  CImageLayout2D bare(qx::ibpfMono16);
  bare.Allocate(qx::ibpfMono16, 32, 4);
  bare.SetAttribute(qx::ilaBayerMosaicParity, 2);
  bare.SetAttribute(qx::ilaWidthTotal, 100);
  bare.SetAttribute(qx::ilaHeightTotal, 50);
  m_image->SetImageLayout(&bare);
  m_image->UpdateProps();
  EXPECT_EQ(layout->GetBufferPointer(), Prop(qx::ibpData).ReadPointer());
  EXPECT_EQ(nullptr, Prop(qx::ibpFooter).ReadPointer());
  // 32 x 4 pixels of 2 bytes each.
  EXPECT_EQ(256, Int(qx::ibpSize));
  EXPECT_EQ(2, Int(qx::ibpBayerMosaicParity));
  EXPECT_EQ("Blue-green", Prop(qx::ibpBayerMosaicParity).ReadAsString());
  // The total sizes come from the attributes when these are set; without them they equal the image
  // size, as in the first publication test.
  EXPECT_EQ(100, Int(qx::ibpWidthTotal));
  EXPECT_EQ(50, Int(qx::ibpHeightTotal));
}

// A size the 32-bit "Size" cannot hold is refused, never published as its low 32 bits.
TEST_F(ImageBufferTest, SizeBeyondThePublishedTypeIsRefused) {
  auto layout = MakeLayout(qx::ibpfMono8, 64, 8);
  m_image->SetImageLayout(layout.get());
  m_image->UpdateProps();
  CImageLayout2D huge(qx::ibpfMono8);
  // The low 32 bits of 5,368,709,120 are 1,073,741,824, a believable size that nobody would notice
  // as wrong.
  huge.Allocate(qx::ibpfMono8, 81920, 65536); // 5 GiB, no memory attached
  try {
    m_image->SetImageLayout(&huge);
    FAIL();
  } catch (const qx::EImageLayout& e) {
    EXPECT_EQ(-4070, e.GetCode());
    EXPECT_NE(std::string::npos, e.GetMessage().find("5368709120"));
  }
  // The refusal has to come before any state changes: the old layout stays current and no mark is
  // left for a later pass.
  EXPECT_EQ(layout.get(), m_image->GetImageLayout());
  EXPECT_EQ(0u, m_image->GetDirtyBits());
  EXPECT_EQ(0, m_image->UpdateProps());
  EXPECT_EQ(64 * 8, Int(qx::ibpSize));
  CImageLayout2D bigFooter(qx::ibpfMono8);
  // Here the low 32 bits are zero, so a cut-off value would read as having no footer.
  bigFooter.SetFooterSize(1ull << 32);
  EXPECT_THROW(m_image->SetImageLayout(&bigFooter), qx::EImageLayout);
}

// Without a layout the list shows no image; user memory keeps the user's Data and Size.
TEST_F(ImageBufferTest, NoLayoutResetsAndUserMemoryKeepsDataAndSize) {
  auto layout = MakeLayout(qx::ibpfRGB888Packed, 64, 8);
  layout->SetAttribute(qx::ilaBayerMosaicParity, 1);
  m_image->SetImageLayout(layout.get());
  m_image->UpdateProps();
  m_image->SetImageLayout(nullptr);

  // The mode is switched after SetImageLayout but before UpdateProps, so it is the mode at the
  // time of writing that protects Data and Size.
  Prop(qx::ibpMemoryMode).WriteInt(qx::ibmmUser);
  EXPECT_EQ(qx::ibmmUser, m_image->GetMemoryMode());
  m_image->UpdateProps();
  EXPECT_EQ(layout->GetBufferPointer(), m_image->GetData());
  EXPECT_EQ(3 * 64 * 8, m_image->GetSize());
  EXPECT_EQ(0, Int(qx::ibpWidth));
  EXPECT_EQ(qx::ibpfRaw, Int(qx::ibpPixelFormat));
  // The reset leaves one channel with one value per property, not empty properties.
  EXPECT_EQ(1, Int(qx::ibpChannelCount));
  EXPECT_EQ(1, ValueCount(qx::ibpLinePitch));
  EXPECT_EQ("", Prop(qx::ibpChannelDesc).ReadString());
  EXPECT_EQ(-1, Int(qx::ibpBayerMosaicParity));
  EXPECT_EQ(nullptr, Prop(qx::ibpFooter).ReadPointer());

  Prop(qx::ibpMemoryMode).WriteInt(qx::ibmmAuto);
  // The two writes are Data and Size, now reset as well. Going back to Auto is enough; no new
  // SetImageLayout is needed.
  EXPECT_EQ(2, m_image->UpdateProps());
  EXPECT_EQ(nullptr, m_image->GetData());
  EXPECT_EQ(0, m_image->GetSize());
}

// A library error stops the pass and keeps every mark, so nothing is lost.
TEST_F(ImageBufferTest, LibraryErrorKeepsTheMarks) {
  auto layout = MakeLayout(qx::ibpfMono8, 64, 8);
  m_image->SetImageLayout(layout.get());
  const uint32_t marks = m_image->GetDirtyBits();
  // Without any mark, the comparison at the end would prove nothing.
  ASSERT_NE(0u, marks);
  // Removes the list from under the image, so that writing to its properties fails.
  m_image->GetList().DeleteList();
  EXPECT_EQ(0, m_image->UpdateProps());
  EXPECT_EQ(marks, m_image->GetDirtyBits());
}

// User memory is handed over by writing MemoryMode, Data and Size, so these three are opened and
// closed together while the properties describing the image stay protected.
TEST_F(ImageBufferTest, UserBufferWritableTogglesWriteAccess) {
  const auto writable = [this](qx::ImageBufferProperty p) {
    return (Prop(p).GetIntParam(QXP_SEL_FLAGS_GET) & qx::cfWriteAccess) != 0;
  };
  m_image->SetUserBufferWritable(true);
  for (const auto p : {qx::ibpMemoryMode, qx::ibpData, qx::ibpSize}) {
    EXPECT_TRUE(writable(p));
  }
  EXPECT_FALSE(writable(qx::ibpWidth));
  m_image->SetUserBufferWritable(false);
  for (const auto p : {qx::ibpMemoryMode, qx::ibpData, qx::ibpSize}) {
    EXPECT_FALSE(writable(p));
  }
}

// A new description marks its own property and nothing else, and an equal one marks nothing.
TEST_F(ImageBufferTest, ChannelDescMarksOnlyAChange) {
  // The empty text is what a fresh image already holds.
  m_image->SetChannelDesc("", 0);
  EXPECT_EQ(0u, m_image->GetDirtyBits());
  m_image->SetChannelDesc("Y", 0);
  EXPECT_EQ(1u << qx::ibpChannelDesc, m_image->GetDirtyBits());
  m_image->SetChannelDesc("Y", 7); // no such channel: ignored
}

} // namespace
