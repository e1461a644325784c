// What the fake device offers tests beyond the shared rules: planned failures, the bytes of
// its resources, dirty regions, padded pitches and resources that outlive it.
#include <gtest/gtest.h>

#include <cstring>

#include "device_env.h"

using namespace gpu;

// Exercises the test double itself, so that tests built on it can rely on its failure injection,
// call counts and dirty tracking. Each test makes its own fake device or driver, drives it through
// the ordinary device interface, then reads the outcome from extra accessors, casting to the fake
// resource types where bytes or dirty state are needed. Resources are released by hand because the
// interface hands out raw pointers.
TEST(FakeDevice, FailNextLetsSomeCallsPassThenFailsACount) {
  FakeDevice d(SmallParams());
  // Two failures after one call that passes: call 0 succeeds, calls 1 and 2 fail, call 3 succeeds
  // again.
  d.FailNext("CreateTexture", 2, 1);
  Texture* t[4] = {};
  const Result expected[4] = {kOk, kErrOutOfVideoMemory, kErrOutOfVideoMemory, kOk};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.CreateTexture(4, 4, 1, 0, Format::A8, Pool::SystemMem, &t[i]), expected[i]) << i;
    // A failed creation leaves its slot null, so only the two successes are released.
    if (t[i]) t[i]->Release();
  }
  // Failed calls are counted too, hence 4 rather than 2.
  EXPECT_EQ(d.Count("CreateTexture"), 4u);
  // Without counts, just the next call fails; the second lock below goes through.
  d.FailNext("VertexBuffer::Lock");
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(d.CreateVertexBuffer(16, kUsageDynamic, Pool::Default, &vb), kOk);
  void* p = nullptr;
  EXPECT_EQ(vb->Lock(0, 0, &p, kLockDiscard), kErrInvalidCall);
  EXPECT_EQ(vb->Lock(0, 0, &p, kLockDiscard), kOk);
  vb->Unlock();
  vb->Release();
}

TEST(FakeDevice, UpdateTextureCopiesTheDirtyUnionThroughPaddedPitches) {
  FakeDevice d(SmallParams());
  d.SetPitchPadding(12);
  Texture* src = nullptr;
  Texture* dst = nullptr;
  ASSERT_EQ(d.CreateTexture(8, 6, 1, kUsageDynamic, Format::A8, Pool::SystemMem, &src), kOk);
  ASSERT_EQ(d.CreateTexture(8, 6, 1, kUsageDynamic, Format::A8, Pool::Default, &dst), kOk);
  auto* s = static_cast<FakeTexture*>(src);
  auto* t = static_cast<FakeTexture*>(dst);
  // 8 texels of one byte plus 12 bytes of padding.
  EXPECT_EQ(s->Pitch(), 20u);
  // Two small locks: the dirty region becomes the rectangle around both.
  for (Rect r : {Rect{1, 1, 2, 2}, Rect{5, 3, 6, 4}}) {
    LockedRect lr;
    ASSERT_EQ(src->LockRect(0, &lr, &r, 0), kOk);
    *static_cast<uint8_t*>(lr.bits) = 0xAB;
    ASSERT_EQ(src->UnlockRect(0), kOk);
  }
  EXPECT_EQ(s->DirtyRect().left, 1);
  EXPECT_EQ(s->DirtyRect().top, 1);
  EXPECT_EQ(s->DirtyRect().right, 6);
  EXPECT_EQ(s->DirtyRect().bottom, 4);
  ASSERT_EQ(d.UpdateTexture(src, dst), kOk);
  // Rows 1 to 3 of the dirty rectangle (bottom 4 is exclusive).
  EXPECT_EQ(t->RowsUploaded(), 3u);
  EXPECT_FALSE(s->IsDirty());
  // Row times pitch plus column: offset 21 here, 65 for the second lock.
  EXPECT_EQ(t->Bytes()[1 * 20 + 1], 0xAB);
  EXPECT_EQ(t->Bytes()[3 * 20 + 5], 0xAB);
  // Nothing dirty: nothing copied.
  ASSERT_EQ(d.UpdateTexture(src, dst), kOk);
  // The counter is a running total, so an upload with nothing dirty leaves it at 3.
  EXPECT_EQ(t->RowsUploaded(), 3u);
  // Only system memory to device, same size and format.
  EXPECT_EQ(d.UpdateTexture(dst, src), kErrInvalidCall);
  src->Release();
  dst->Release();
}

TEST(FakeDevice, DiscardLeavesNoOldBytesAndNoOverwriteKeepsThem) {
  FakeDevice d(SmallParams());
  VertexBuffer* vb = nullptr;
  ASSERT_EQ(d.CreateVertexBuffer(8, kUsageDynamic, Pool::Default, &vb), kOk);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, kLockDiscard), kOk);
  std::memset(p, 7, 8);
  vb->Unlock();
  ASSERT_EQ(vb->Lock(4, 4, &p, kLockNoOverwrite), kOk);
  vb->Unlock();
  EXPECT_EQ(static_cast<FakeVertexBuffer*>(vb)->Bytes()[0], 7);
  // The discard covers the whole buffer even though only bytes 4 to 7 are locked, so byte 0 loses
  // its 7.
  ASSERT_EQ(vb->Lock(4, 4, &p, kLockDiscard), kOk);
  vb->Unlock();
  EXPECT_NE(static_cast<FakeVertexBuffer*>(vb)->Bytes()[0], 7);
  vb->Release();
}

TEST(FakeDevice, BindingsForgetFreedResourcesAndResourcesOutliveTheDevice) {
  auto d = std::make_unique<FakeDevice>(SmallParams());
  Texture* tex = nullptr;
  Texture* kept = nullptr;
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Default, &tex), kOk);
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Default, &kept), kOk);
  d->SetTexture(2, tex);
  EXPECT_EQ(d->BoundTexture(2), tex);
  EXPECT_EQ(d->LiveDefaultPoolResources(), 2u);
  // Binding does not keep the texture alive: this frees it, and slot 2 reads null afterwards.
  tex->Release();
  EXPECT_EQ(d->BoundTexture(2), nullptr);
  EXPECT_EQ(d->LiveDefaultPoolResources(), 1u);
  d.reset();
  kept->Release();  // no device to tell any more: must not touch it
}

TEST(FakeDevice, DriverRecordsQueriesInOrderWithTheDevicesCalls) {
  FakeDriver driver;
  PresentParameters pp = SmallParams();
  std::unique_ptr<Device> device;
  // Matches on device type and the fourth argument together, so 7 is refused while 8 succeeds.
  driver.failingCreations = {{DeviceType::Hardware, 7}};
  EXPECT_EQ(driver.CreateDevice(0, DeviceType::Hardware, nullptr, 7, &pp, &device), kErrNotAvailable);
  ASSERT_EQ(driver.CreateDevice(0, DeviceType::Hardware, nullptr, 8, &pp, &device), kOk);
  EXPECT_EQ(driver.LastDevice(), device.get());
  device->BeginScene();
  // Driver and device write to one recorder, and the refused creation is recorded as well, hence
  // two CreateDevice entries.
  EXPECT_EQ(driver.Recorder().Names(), "CreateDevice CreateDevice BeginScene");
}
