// CSignaledQueue, CUnboundedQueue and CLinkedList.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "toolbox.h"

using toolbox_test::DebugCapture;
using toolbox_test::IsSignalled;
using toolbox_test::Narrow;

namespace {

// Items are addresses in this table, so tests can tell them apart.
int g_rgItems[64];
// Tests compare these pointers by identity, and FreeItem and AcceptAtMost turn them back into a
// number by subtracting the start of the table. n must therefore stay within 0 to 63.
int* Item(int n) { return &g_rgItems[n]; }

// ---------------------------------------------------------------------------
// CSignaledQueue
// ---------------------------------------------------------------------------

struct QueueStep {
  char op;       // 'p' Put item n, 'g' Get expecting item n (-1: NULL)
  int n;
  bool signalled;  // the event's state after the step
};

// Runs each table row on a fresh queue and checks the result and the event after every step, so a
// wrong signal in the middle of a row shows at its own step. The rule under test is that the event
// is set exactly while items remain: after Put 1, Put 2 and Get 1 it is still set, and Get 2
// resets it.
TEST(SignaledQueue, EventFollowsTheContents) {
  struct Case {
    const char* name;
    std::vector<QueueStep> steps;
  };
  const Case kCases[] = {
      {"empty queue gives NULL and stays reset", {{'g', -1, false}, {'g', -1, false}}},
      {"two items, read once, stays signalled",
       {{'p', 1, true}, {'p', 2, true}, {'g', 1, true}, {'g', 2, false}, {'g', -1, false}}},
      {"refilled after empty signals again",
       {{'p', 1, true}, {'g', 1, false}, {'p', 3, true}, {'p', 4, true}, {'g', 3, true}, {'g', 4, false}}},
      {"first in, first out over many", {{'p', 5, true}, {'p', 6, true}, {'p', 7, true}, {'g', 5, true},
                                         {'p', 8, true}, {'g', 6, true}, {'g', 7, true}, {'g', 8, false}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CSignaledQueue<int*> queue;
    ASSERT_NE(queue.GetEvent(), nullptr);
    EXPECT_FALSE(IsSignalled(queue.GetEvent()));
    int nStep = 0;
    for (const QueueStep& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(nStep++));
      if (step.op == 'p') {
        EXPECT_TRUE(queue.Put(Item(step.n)));
      } else {
        // An empty queue has to answer NULL at once; -1 in the table stands for that case.
        EXPECT_EQ(queue.Get(), step.n < 0 ? nullptr : Item(step.n));
      }
      EXPECT_EQ(IsSignalled(queue.GetEvent()), step.signalled);
    }
  }
}

// Storage that can be made to fail, to see what Put does without memory.
std::atomic<bool> g_fFailAllocations{false};

// Handed to the queue as its second template argument, so the storage inside the queue allocates
// through it. While the flag is set, allocate throws, and Put has to turn that exception into a
// FALSE result.
template <class T>
struct FailingAllocator {
  using value_type = T;
  // Has to be spelled out, because declaring the converting constructor below suppresses the
  // implicit default one. The converting constructor lets a container rebind the allocator to its
  // own internal types.
  FailingAllocator() = default;
  template <class U>
  FailingAllocator(const FailingAllocator<U>&) {}
  T* allocate(size_t n) {
    if (g_fFailAllocations) throw std::bad_alloc();
    return std::allocator<T>().allocate(n);
  }
  // Ignores the failure flag, so storage can still be given back while allocations fail.
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
  // The allocator holds no state, so any two compare equal and memory obtained through one may be
  // released through another.
  template <class U>
  bool operator==(const FailingAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const FailingAllocator<U>&) const { return false; }
};

// The queue may have spare room when the failure starts, so the test doesn't assume which Put
// fails first. It counts the accepted items and then expects exactly those back.
TEST(SignaledQueue, PutReportsStorageFailureAndKeepsTheQueue) {
  CSignaledQueue<int*, FailingAllocator<int*>> queue;
  // Set only after the queue is built, so whatever the constructor allocates still succeeds.
  g_fFailAllocations = true;
  int nQueued = 0;
  BOOL fPut = TRUE;
  // Stops at the first refused Put; 4096 only bounds the loop if none is refused. Items repeat
  // every 64 so that Item stays inside its table, and the reads below use the same i % 64 to know
  // what to expect.
  for (int i = 0; i < 4096 && fPut; ++i) {
    fPut = queue.Put(Item(i % 64));
    nQueued += fPut ? 1 : 0;
  }
  // Cleared before the assertion, because the flag is global and a failed ASSERT returns from the
  // test at once, which would leave later users of the allocator failing.
  g_fFailAllocations = false;
  ASSERT_FALSE(fPut) << "the storage never needed more memory";
  // Everything accepted before the failure is still there, in order, and the
  // event matches the contents.
  EXPECT_EQ(IsSignalled(queue.GetEvent()), nQueued > 0);
  for (int i = 0; i < nQueued; ++i) {
    ASSERT_EQ(queue.Get(), Item(i % 64)) << i;
  }
  EXPECT_EQ(queue.Get(), nullptr);
  EXPECT_FALSE(IsSignalled(queue.GetEvent()));
  // Once memory is back the queue works again.
  EXPECT_TRUE(queue.Put(Item(1)));
  EXPECT_TRUE(IsSignalled(queue.GetEvent()));
  EXPECT_EQ(queue.Get(), Item(1));
}

// Producers and one consumer through the queue, started with a checkpoint the
// way the driver launches its threads.
TEST(SignaledQueue, ProducersAndAConsumerAfterCheckpointStartUp) {
  // Four producers put 500 items each, 2000 in all. Order is checked per producer only, since the
  // interleaving between producers is up to the scheduler.
  const int kProducers = 4;
  const int kPerProducer = 500;
  struct Work {
    int nProducer;
    int nSequence;
  };
  // Sized once and not resized afterwards, because the queue carries pointers into it. Item i of
  // producer p sits at p * 500 + i, so item 3 of producer 2 is work[1003].
  std::vector<Work> work(kProducers * kPerProducer);
  for (int p = 0; p < kProducers; ++p) {
    for (int i = 0; i < kPerProducer; ++i) work[p * kPerProducer + i] = {p, i};
  }

  CSignaledQueue<Work*> queue;
  HANDLE hCancel = CreateEventW(NULL, TRUE, FALSE, NULL);
  HANDLE hGo = CreateEventW(NULL, TRUE, FALSE, NULL);
  CCheckpoint* pCheckpoint = new CCheckpoint;
  // The count covers the four producers and the consumer; Wait below returns once all five have
  // called Reached.
  ASSERT_TRUE(pCheckpoint->Init(kProducers + 1));

  // These three are plain variables: only the consumer thread writes them, and the test reads them
  // after joining it.
  std::vector<int> nextSequence(kProducers, 0);
  int nReceived = 0;
  bool fOrdered = true;
  // The reference is taken before the thread exists, so the checkpoint can't go away between the
  // launch and the thread's own Release. The producers get theirs the same way.
  pCheckpoint->AddRef();
  std::thread consumer([&] {
    pCheckpoint->Reached();
    pCheckpoint->Release();
    // The queue's event comes first because WaitForMultipleObjects reports the lowest signalled
    // index, so waiting items are taken ahead of the cancel.
    const HANDLE rgWait[] = {queue.GetEvent(), hCancel};
    for (;;) {
      const DWORD dwWait = WaitForMultipleObjects(2, rgWait, FALSE, INFINITE);
      if (dwWait != WAIT_OBJECT_0) break;
      // Taking a single item is enough only because the event stays set while more are queued. If
      // it were reset too early, the consumer would sleep on a non-empty queue and the test would
      // hang.
      Work* pWork = queue.Get();  // one item per wake-up
      if (!pWork) continue;
      fOrdered = fOrdered && pWork->nSequence == nextSequence[pWork->nProducer];
      nextSequence[pWork->nProducer] = pWork->nSequence + 1;
      // The consumer ends itself: at item 2000 it sets the cancel event, and with the queue empty
      // the next wait returns index 1 and leaves the loop.
      if (++nReceived == kProducers * kPerProducer) SetEvent(hCancel);
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    pCheckpoint->AddRef();
    // p is captured by value because the loop changes it while earlier threads still run.
    producers.emplace_back([&, p] {
      pCheckpoint->Reached();
      pCheckpoint->Release();
      // The event is manual-reset, so one SetEvent lets all four producers go together and makes
      // them compete for the queue.
      WaitForSingleObject(hGo, INFINITE);
      for (int i = 0; i < kPerProducer; ++i) EXPECT_TRUE(queue.Put(&work[p * kPerProducer + i]));
    });
  }
  EXPECT_TRUE(pCheckpoint->Wait(INFINITE));
  // Gives up the creator's own reference; the threads have their own, so the order of the releases
  // doesn't matter.
  pCheckpoint->Release();
  SetEvent(hGo);
  for (std::thread& t : producers) t.join();
  consumer.join();

  EXPECT_EQ(nReceived, kProducers * kPerProducer);
  EXPECT_TRUE(fOrdered);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(nextSequence[p], kPerProducer);
  EXPECT_EQ(queue.Get(), nullptr);
  EXPECT_FALSE(IsSignalled(queue.GetEvent()));
  CloseHandle(hCancel);
  CloseHandle(hGo);
}

// ---------------------------------------------------------------------------
// CUnboundedQueue
// ---------------------------------------------------------------------------

std::vector<int> g_freed;
// Records the table index of a freed item. The callback gets only the item pointer, so the result
// goes to a global that a test must clear before using it.
void FreeItem(void* pItem) { g_freed.push_back(static_cast<int>(static_cast<int*>(pItem) - g_rgItems)); }

// Accepts an item whose table index is not above the limit passed as context. With limit 5, item 3
// is accepted and item 7 refused.
BOOL AcceptAtMost(int* pItem, void* pContext) {
  return (pItem - g_rgItems) <= *static_cast<int*>(pContext);
}

struct UqStep {
  char op;     // 'i' Init(n) expecting ok; 'p' Put item n expecting ok; 'g' Get expecting item n
               // (-1 S_FALSE); 'a' Get with acceptance of items up to `limit`
  int n;
  bool ok;     // Init/Put result; for 'a' whether it was accepted
  bool signalled;
  int limit = 0;
};

// Drives Init, Put and both forms of Get from one table. Refused operations are steps like the
// others, so the steps after them show that the queue was left usable.
TEST(UnboundedQueue, OperationsInTurn) {
  struct Case {
    const char* name;
    std::vector<UqStep> steps;
  };
  // Sixteen items on an initial capacity of 5 force three growths, after the 5th, 10th and 15th
  // item. The event must stay set until the 16th Get, hence n < 16.
  std::vector<UqStep> growth = {{'i', 5, true, false}};
  for (int n = 1; n <= 16; ++n) growth.push_back({'p', n, true, true});
  for (int n = 1; n <= 16; ++n) growth.push_back({'g', n, true, n < 16});
  growth.push_back({'g', -1, false, false});
  const Case kCases[] = {
      {"grows 5, 10, 15, 20 and keeps arrival order", growth},
      {"second Init and Init(0) refused",
       {{'i', 0, false, false}, {'i', 5, true, false}, {'i', 5, false, false}, {'i', 0, false, false},
        {'p', 1, true, true}, {'g', 1, true, false}}},
      {"Put before Init refused", {{'p', 1, false, false}, {'g', -1, false, false}}},
      {"event stays set until the last item goes",
       {{'i', 5, true, false}, {'p', 1, true, true}, {'p', 2, true, true}, {'g', 1, true, true},
        {'g', 2, true, false}, {'g', -1, false, false}}},
      {"refused item is offered again, no later item jumps it",
       {{'i', 5, true, false}, {'p', 7, true, true}, {'p', 3, true, true}, {'a', 7, false, true, 5},
        {'a', 7, false, true, 5}, {'a', 7, true, true, 7}, {'a', 3, true, false, 5}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DebugCapture capture;  // the refused Put reports a debug check
    // No free function is given, since the items are static table entries and must not be freed.
    CUnboundedQueue<int*> queue(NULL);
    int nStep = 0;
    for (const UqStep& step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(nStep++));
      switch (step.op) {
        case 'i':
          EXPECT_EQ(queue.Init(static_cast<DWORD>(step.n)), step.ok ? TRUE : FALSE);
          break;
        case 'p':
          EXPECT_EQ(queue.Put(Item(step.n)), step.ok ? TRUE : FALSE);
          break;
        case 'g': {
          // Item 63 is put by no step, so finding it unchanged afterwards proves that an empty Get
          // leaves the output alone.
          int* pItem = Item(63);
          const HRESULT hr = queue.Get(NULL, NULL, &pItem);
          if (step.n < 0) {
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_EQ(pItem, Item(63));
          } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(pItem, Item(step.n));
          }
          break;
        }
        case 'a': {
          int nLimit = step.limit;
          int* pItem = NULL;
          // A refused Get returns E_FAIL, leaves the output NULL and keeps both the item and the
          // signal. In the last row item 7 is refused twice under limit 5, although item 3 behind
          // it would pass; limit 7 then releases 7, and 3 follows.
          const HRESULT hr = queue.Get(AcceptAtMost, &nLimit, &pItem);
          EXPECT_EQ(hr, step.ok ? S_OK : E_FAIL);
          EXPECT_EQ(pItem, step.ok ? Item(step.n) : nullptr);
          break;
        }
      }
      // Until an Init has succeeded the queue isn't ready, so those steps are judged by their
      // result alone.
      if (queue.IsReady()) {
        EXPECT_EQ(IsSignalled(queue.GetEvent()), step.signalled);
      }
    }
  }
}

TEST(UnboundedQueue, GrowsLinearlyByTheInitialCapacity) {
  CUnboundedQueue<int*> queue(NULL);
  ASSERT_TRUE(queue.Init(5));
  // Entry i is the capacity after i + 1 Puts: the 5th still fits in 5, the 6th raises it to 10,
  // the 11th to 15 and the 16th to 20.
  const DWORD kExpected[] = {5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 15, 15, 15, 15, 15, 20};
  for (DWORD i = 0; i < ARRAYSIZE(kExpected); ++i) {
    SCOPED_TRACE("item " + std::to_string(i + 1));
    ASSERT_TRUE(queue.Put(Item(static_cast<int>(i))));
    EXPECT_EQ(queue.GetCapacity(), kExpected[i]);
  }
  for (int i = 0; i < 16; ++i) {
    int* pItem = NULL;
    ASSERT_EQ(queue.Get(NULL, NULL, &pItem), S_OK);
    EXPECT_EQ(pItem, Item(i));
  }
  EXPECT_EQ(queue.GetCapacity(), 20u);  // never shrinks
}

// A queue far longer than any client drains: order, event and acceptance hold
// across many blocks, and blocks emptied by reads take new items before the
// queue grows again.
TEST(UnboundedQueue, ALongQueueKeepsItsOrderAndReusesItsBlocks) {
  // Opaque items 1, 2, 3, ... (the queue never looks at them).
  const auto item = [](size_t n) { return reinterpret_cast<int*>(static_cast<uintptr_t>(n) * 8); };
  // Undoes the multiplication by 8: item 3 is the address 24, and 24 / 8 gives 3. These addresses
  // must not be dereferenced.
  const auto index = [](int* p) { return static_cast<size_t>(reinterpret_cast<uintptr_t>(p) / 8); };
  // A multiple of the initial capacity 5, so growth in steps of 5 ends at exactly this capacity
  // with no slot to spare.
  const size_t kLong = 200000;
  CUnboundedQueue<int*> queue(NULL);
  ASSERT_TRUE(queue.Init(5));
  for (size_t n = 1; n <= kLong; ++n) ASSERT_TRUE(queue.Put(item(n)));
  EXPECT_EQ(queue.GetCapacity(), kLong);
  EXPECT_EQ(queue.GetCount(), kLong);

  // A refused first item stays first however long the queue.
  int nNone = -1;
  int* pItem = NULL;
  // The callback refuses whatever it is offered and ignores its context, so nNone only fills the
  // parameter.
  EXPECT_EQ(queue.Get([](int*, void*) -> BOOL { return FALSE; }, &nNone, &pItem), E_FAIL);

  // Half read, as many again put: the emptied blocks take them.
  size_t next = 1;
  // next lives on after this loop, so the later reads carry on the same order check from item
  // 100001.
  for (; next <= kLong / 2; ++next) {
    ASSERT_EQ(queue.Get(NULL, NULL, &pItem), S_OK);
    ASSERT_EQ(index(pItem), next);
  }
  // Items 200001 to 300000 need 100000 slots, just as many as the reads above emptied. An
  // unchanged capacity therefore shows that the emptied slots were used again.
  for (size_t n = kLong + 1; n <= kLong + kLong / 2; ++n) ASSERT_TRUE(queue.Put(item(n)));
  EXPECT_EQ(queue.GetCapacity(), kLong);

  for (; next <= kLong + kLong / 2; ++next) {
    ASSERT_TRUE(IsSignalled(queue.GetEvent()));
    ASSERT_EQ(queue.Get(NULL, NULL, &pItem), S_OK);
    ASSERT_EQ(index(pItem), next);
  }
  EXPECT_FALSE(IsSignalled(queue.GetEvent()));
  EXPECT_EQ(queue.Get(NULL, NULL, &pItem), S_FALSE);
  EXPECT_EQ(queue.GetCount(), 0u);
  EXPECT_EQ(queue.GetCapacity(), kLong);  // never shrinks
}

// Kept apart from g_freed because these items are numbers disguised as addresses, not entries of
// the item table.
std::vector<size_t> g_freedLong;
void FreeLongItem(void* pItem) { g_freedLong.push_back(static_cast<size_t>(reinterpret_cast<uintptr_t>(pItem) / 8)); }

TEST(UnboundedQueue, DestroyingALongQueueFreesEveryItemInArrivalOrder) {
  g_freedLong.clear();
  // With blocks of 5 this is 20000 full blocks and 3 items in the last one.
  const size_t kLong = 100003;  // ends inside a block
  {
    CUnboundedQueue<int*> queue(FreeLongItem);
    ASSERT_TRUE(queue.Init(5));
    for (size_t n = 1; n <= kLong; ++n) ASSERT_TRUE(queue.Put(reinterpret_cast<int*>(static_cast<uintptr_t>(n) * 8)));
    int* pItem = NULL;
    // Seven reads use up the first block and two items of the second, so the destructor has to
    // start at item 8, in the middle of a block.
    for (int i = 0; i < 7; ++i) ASSERT_EQ(queue.Get(NULL, NULL, &pItem), S_OK);  // starts inside a block too
  }
  ASSERT_EQ(g_freedLong.size(), kLong - 7);
  // The first seven items went to the reader and must not be freed by the queue; entry 0 is
  // therefore item 8 and the last one item 100003.
  for (size_t i = 0; i < g_freedLong.size(); ++i) ASSERT_EQ(g_freedLong[i], i + 8);
}

TEST(UnboundedQueue, ReadyNeedsInitAndNamesItsEvent) {
  CUnboundedQueue<int*> queue(NULL);
  EXPECT_FALSE(queue.IsReady());
  ASSERT_TRUE(queue.Init(5));
  EXPECT_TRUE(queue.IsReady());
  const std::string name = Narrow(queue.GetEventName());
  // rfind with start position 0 tests for a prefix; the rest of the name is left open.
  EXPECT_EQ(name.rfind("CUnboundedQueue_", 0), 0u) << name;
  // A client in another process opens the event by its name.
  HANDLE hClient = OpenEventW(EVENT_ALL_ACCESS, FALSE, queue.GetEventName());
  ASSERT_NE(hClient, nullptr);
  EXPECT_FALSE(IsSignalled(hClient));
  queue.Put(Item(1));
  // The Put went through the queue, yet the handle opened by name sees the signal, so both refer
  // to one kernel event.
  EXPECT_TRUE(IsSignalled(hClient));
  CloseHandle(hClient);
}

// Creating a named event under a name already in use opens the existing one. With equal names the
// two queues would share an event, and a Put on one would wake the reader of the other.
TEST(UnboundedQueue, TwoQueuesHaveDifferentEvents) {
  CUnboundedQueue<int*> a(NULL), b(NULL);
  ASSERT_TRUE(a.Init(5));
  ASSERT_TRUE(b.Init(5));
  EXPECT_NE(Narrow(a.GetEventName()), Narrow(b.GetEventName()));
}

TEST(UnboundedQueue, CapacityAboveTheLimitIsRefused) {
  CUnboundedQueue<int*> queue(NULL);
  EXPECT_FALSE(queue.Init(0x40000000));
  EXPECT_FALSE(queue.IsReady());
  // A failed Init must not count as the one permitted Init: unlike a second Init on a ready queue,
  // this one has to succeed.
  EXPECT_TRUE(queue.Init(1));  // the event made by the failed Init is kept and used
  EXPECT_TRUE(queue.IsReady());
}

TEST(UnboundedQueue, GetWithoutOutputReportsAndLeavesTheQueue) {
  CUnboundedQueue<int*> queue(NULL);
  ASSERT_TRUE(queue.Init(5));
  queue.Put(Item(1));
  // Created after the Put, so the single report counted below can only come from the Get without
  // an output pointer.
  DebugCapture capture;
  EXPECT_EQ(queue.Get(NULL, NULL, NULL), S_FALSE);
  EXPECT_EQ(capture.Count("ASSERT FAILURE at "), 1u);
  int* pItem = NULL;
  EXPECT_EQ(queue.Get(NULL, NULL, &pItem), S_OK);
  EXPECT_EQ(pItem, Item(1));
}

// The inner scope runs the destructor before the check. Of 9, 4, 6 and 8 the reader takes 9, which
// then is no longer the queue's to free, so 4, 6 and 8 remain, including the item put after the
// read.
TEST(UnboundedQueue, DestructorFreesLeftOversInArrivalOrder) {
  g_freed.clear();
  {
    CUnboundedQueue<int*> queue(FreeItem);
    ASSERT_TRUE(queue.Init(2));
    queue.Put(Item(9));
    queue.Put(Item(4));
    queue.Put(Item(6));  // after growing
    int* pItem = NULL;
    ASSERT_EQ(queue.Get(NULL, NULL, &pItem), S_OK);
    queue.Put(Item(8));
  }
  EXPECT_EQ(g_freed, (std::vector<int>{4, 6, 8}));
  // A queue that was not initialised must also be destroyed without calling the free function.
  g_freed.clear();
  { CUnboundedQueue<int*> never(FreeItem); }
  EXPECT_TRUE(g_freed.empty());
}

// Here the test thread is the consumer. Each producer puts the same pointer 300 times, so equal
// pointers must count as separate entries; the totals show loss or duplication, not order.
TEST(UnboundedQueue, ProducersAndAConsumerKeepEveryItem) {
  CUnboundedQueue<int*> queue(NULL);
  ASSERT_TRUE(queue.Init(5));
  const int kProducers = 3;
  const int kPerProducer = 300;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) EXPECT_TRUE(queue.Put(Item(p)));
    });
  }
  int rgCount[kProducers] = {};
  int nTotal = 0;
  while (nTotal < kProducers * kPerProducer) {
    // Waits without a bound, so a lost item or a missed signal shows up as a hang rather than a
    // failed check.
    WaitForSingleObject(queue.GetEvent(), INFINITE);
    int* pItem = NULL;
    if (queue.Get(NULL, NULL, &pItem) == S_OK) {
      // The pointer's offset in the table is the number of the producer that put it.
      ++rgCount[pItem - g_rgItems];
      ++nTotal;
    }
  }
  for (std::thread& t : producers) t.join();
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(rgCount[p], kPerProducer);
  EXPECT_FALSE(IsSignalled(queue.GetEvent()));
}

// ---------------------------------------------------------------------------
// CLinkedList
// ---------------------------------------------------------------------------

struct Node {
  // The list keeps its links inside the item instead of allocating nodes, so an item must outlive
  // its time on a list. The tests zero these fields before the first Add.
  Node* m_pNext;
  Node* m_pPrev;
  void* m_pList;
  int nId;
};

// Collects the ids from the head on, newest first. The callback returns FALSE to keep the walk
// going, and it gets the vector through the context pointer because a lambda with captures can't
// become a plain function pointer.
std::vector<int> Walk(CLinkedList<Node>& list) {
  std::vector<int> ids;
  list.Enum([](Node* p, void* pv) -> BOOL {
    static_cast<std::vector<int>*>(pv)->push_back(p->nId);
    return FALSE;
  }, &ids);
  return ids;
}

TEST(LinkedList, AddRemoveAndEnum) {
  struct Case {
    const char* name;
    std::vector<int> added;
    std::vector<std::pair<int, bool>> removed;  // id, expected result
    std::vector<int> expected;                    // walk from the head
  };
  const Case kCases[] = {
      {"newest first", {1, 2, 3}, {}, {3, 2, 1}},
      {"remove the head", {1, 2, 3}, {{3, true}}, {2, 1}},
      {"remove the middle", {1, 2, 3}, {{2, true}}, {3, 1}},
      {"remove the tail", {1, 2, 3}, {{1, true}}, {3, 2}},
      {"remove twice", {1, 2}, {{1, true}, {1, false}}, {2}},
      {"remove one never added", {1}, {{4, false}}, {1}},
      {"remove all", {1, 2}, {{1, true}, {2, true}}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Fresh zeroed nodes for each case, with the id equal to the index. No case adds node 4, so it
    // serves as the one that was never on the list.
    Node nodes[5] = {};
    for (int i = 0; i < 5; ++i) nodes[i].nId = i;
    CLinkedList<Node> list;
    for (int id : c.added) EXPECT_TRUE(list.Add(&nodes[id]));
    for (const auto& r : c.removed) EXPECT_EQ(list.Remove(&nodes[r.first]), r.second ? TRUE : FALSE);
    EXPECT_EQ(Walk(list), c.expected);
    // Links stay consistent both ways.
    for (int id : c.expected) {
      Node* p = &nodes[id];
      // The tail has no next item to check. After 2 is removed from 3, 2, 1, item 3 must point to
      // 1 and 1 back to 3.
      if (p->m_pNext) {
        EXPECT_EQ(p->m_pNext->m_pPrev, p);
      }
    }
  }
}

TEST(LinkedList, NullIsRefused) {
  CLinkedList<Node> list;
  EXPECT_FALSE(list.Add(NULL));
  EXPECT_FALSE(list.Remove(NULL));
}

// Removal knows an item's list without a walk: an item of another list, or
// one added twice, leaves both lists whole.
TEST(LinkedList, AnItemBelongsToOneListAtATime) {
  Node nodes[4] = {};
  for (int i = 0; i < 4; ++i) nodes[i].nId = i;
  CLinkedList<Node> first;
  CLinkedList<Node> second;
  EXPECT_TRUE(first.Add(&nodes[0]));
  EXPECT_TRUE(first.Add(&nodes[1]));
  EXPECT_TRUE(second.Add(&nodes[2]));
  EXPECT_TRUE(second.Add(&nodes[3]));

  // Node 0 is on the other list, so the refusal must change neither the links nor the counts; the
  // walks and counts below confirm it.
  EXPECT_FALSE(second.Remove(&nodes[0]));
  EXPECT_FALSE(first.Add(&nodes[1]));   // already first's
  EXPECT_FALSE(second.Add(&nodes[1]));  // on a list: not second's as well
  EXPECT_EQ(Walk(first), (std::vector<int>{1, 0}));
  EXPECT_EQ(Walk(second), (std::vector<int>{3, 2}));
  EXPECT_EQ(first.GetCount(), 2u);
  EXPECT_EQ(second.GetCount(), 2u);

  // Once off its list, an item may join another.
  EXPECT_TRUE(first.Remove(&nodes[1]));
  EXPECT_FALSE(first.Remove(&nodes[1]));
  // Joins at the head like any new item, giving 1, 3, 2.
  EXPECT_TRUE(second.Add(&nodes[1]));
  EXPECT_EQ(Walk(first), (std::vector<int>{0}));
  EXPECT_EQ(Walk(second), (std::vector<int>{1, 3, 2}));
  EXPECT_EQ(first.GetCount(), 1u);
  EXPECT_EQ(second.GetCount(), 3u);
}

// The pending list is answered oldest first: remove from the tail end, and
// from the middle, with the links kept consistent both ways.
TEST(LinkedList, RemovingOldestFirstEmptiesTheList) {
  const int kItems = 1000;
  std::vector<Node> nodes(kItems);
  CLinkedList<Node> list;
  for (int i = 0; i < kItems; ++i) {
    nodes[i].nId = i;
    ASSERT_TRUE(list.Add(&nodes[i]));
  }
  EXPECT_EQ(list.GetCount(), (DWORD)kItems);
  // Takes out the even ids, starting with 0 at the tail; the later ones lie between odd neighbours
  // that have to be joined.
  for (int i = 0; i < kItems; i += 2) ASSERT_TRUE(list.Remove(&nodes[i]));
  EXPECT_EQ(list.GetCount(), (DWORD)kItems / 2);
  const std::vector<int> left = Walk(list);
  ASSERT_EQ(left.size(), (size_t)kItems / 2);
  // The 500 odd ids are left, newest first: entry 0 is 999, entry 1 is 997 and entry 499 is 1.
  for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i], kItems - 1 - 2 * (int)i);
  for (int i = 1; i < kItems; i += 2) ASSERT_TRUE(list.Remove(&nodes[i]));
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_TRUE(Walk(list).empty());
}

TEST(LinkedList, EnumMayRemoveTheCurrentItemAndStopsOnNonZero) {
  Node nodes[4] = {};
  CLinkedList<Node> list;
  for (int i = 0; i < 4; ++i) {
    nodes[i].nId = i;
    list.Add(&nodes[i]);
  }
  struct Ctx {
    CLinkedList<Node>* pList;
    std::vector<int> seen;
  } ctx{&list, {}};
  list.Enum([](Node* p, void* pv) -> BOOL {
    Ctx* c = static_cast<Ctx*>(pv);
    c->seen.push_back(p->nId);
    // The walk must still reach the next item after the current one is unlinked. Any lock held
    // during Enum must also be one that its own thread can enter again.
    c->pList->Remove(p);  // from inside the walk, same thread
    return FALSE;
  }, &ctx);
  EXPECT_EQ(ctx.seen, (std::vector<int>{3, 2, 1, 0}));
  EXPECT_TRUE(Walk(list).empty());

  // The nodes were all removed during the walk, so the same ones can be added again.
  for (int i = 0; i < 4; ++i) list.Add(&nodes[i]);
  std::vector<int> seen;
  list.Enum([](Node* p, void* pv) -> BOOL {
    static_cast<std::vector<int>*>(pv)->push_back(p->nId);
    // A non-zero result ends the walk after the current item: 3 and 2 are seen, 1 and 0 are not.
    return p->nId == 2;
  }, &seen);
  EXPECT_EQ(seen, (std::vector<int>{3, 2}));
}

// Each thread works on its own 200 nodes and removes only what it has added, so every Remove must
// succeed however the threads interleave. Neighbouring links belong to other threads' nodes, which
// is what puts the list's locking to the test.
TEST(LinkedList, ThreadsAddAndRemoveConcurrently) {
  const int kThreads = 4;
  const int kEach = 200;
  std::vector<Node> nodes(kThreads * kEach);
  CLinkedList<Node> list;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) list.Add(&nodes[t * kEach + i]);
      for (int i = 0; i < kEach; i += 2) EXPECT_TRUE(list.Remove(&nodes[t * kEach + i]));
    });
  }
  for (std::thread& t : threads) t.join();
  // Each thread leaves its 100 odd-numbered nodes, 400 in all. Only the count is checked, since
  // their order depends on scheduling.
  EXPECT_EQ(Walk(list).size(), static_cast<size_t>(kThreads * kEach / 2));
}

}  // namespace
