// CLockedArray and the text lists.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "toolbox.h"

using toolbox_test::DebugCapture;
using toolbox_test::Narrow;

namespace {

// The count and the elements are fetched by separate calls, so use this only while no other thread
// is changing the array.
std::vector<int> Contents(CLockedArray<int>& array) {
  std::vector<int> v;
  for (int i = 0; i < array.GetCount(); ++i) v.push_back(array.GetAt(i));
  return v;
}

// One operation on an int array and what it should give.
struct ArrayStep {
  // The meaning of a and b depends on op. For "insert" and "set", a is the value and b the index.
  // For "swap" both are indices, for "removeat" a is an index, and for "add" and "remove" it is a
  // value. The other operations ignore both.
  const char* op;  // "add", "insert", "removeat", "remove", "removeall", "swap", "pin", "unpin", "set"
  int a;
  int b;
  BOOL result;
};

// Each case runs its steps on a fresh array, checking the result of every step and then the final
// contents. The final contents show that a refused step changed nothing.
TEST(LockedArray, OperationsTable) {
  struct Case {
    const char* name;
    std::vector<ArrayStep> steps;
    std::vector<int> expected;
  };
  // Pins are counted. After two pins the first unpin returns FALSE because one is left, and the
  // second returns TRUE. While pinned, changes to the count or the order are refused, but "set"
  // still works because it moves no element.
  const Case kCases[] = {
      {"add keeps order", {{"add", 1, 0, TRUE}, {"add", 2, 0, TRUE}, {"add", 3, 0, TRUE}}, {1, 2, 3}},
      {"insert at count appends", {{"add", 1, 0, TRUE}, {"insert", 2, 1, TRUE}}, {1, 2}},
      {"insert at count + 1 refused", {{"add", 1, 0, TRUE}, {"insert", 2, 2, FALSE}}, {1}},
      {"insert at 0 and in the middle",
       {{"add", 1, 0, TRUE}, {"add", 3, 0, TRUE}, {"insert", 0, 0, TRUE}, {"insert", 2, 2, TRUE}}, {0, 1, 2, 3}},
      {"insert at -1 refused", {{"insert", 1, -1, FALSE}}, {}},
      {"remove at moves later ones down",
       {{"add", 1, 0, TRUE}, {"add", 2, 0, TRUE}, {"add", 3, 0, TRUE}, {"removeat", 0, 0, TRUE}}, {2, 3}},
      {"remove at count refused", {{"add", 1, 0, TRUE}, {"removeat", 1, 0, FALSE}}, {1}},
      {"remove finds the first equal",
       {{"add", 5, 0, TRUE}, {"add", 6, 0, TRUE}, {"add", 5, 0, TRUE}, {"remove", 5, 0, TRUE}}, {6, 5}},
      {"remove of a missing element", {{"add", 5, 0, TRUE}, {"remove", 7, 0, FALSE}}, {5}},
      {"remove all", {{"add", 5, 0, TRUE}, {"add", 6, 0, TRUE}, {"removeall", 0, 0, TRUE}}, {}},
      {"swap", {{"add", 5, 0, TRUE}, {"add", 6, 0, TRUE}, {"swap", 0, 1, TRUE}}, {6, 5}},
      {"swap out of range", {{"add", 5, 0, TRUE}, {"swap", 0, 1, FALSE}}, {5}},
      {"pinned refuses structural changes",
       {{"add", 5, 0, TRUE}, {"add", 6, 0, TRUE}, {"pin", 0, 0, TRUE}, {"add", 7, 0, FALSE}, {"insert", 7, 0, FALSE},
        {"removeat", 0, 0, FALSE}, {"remove", 5, 0, FALSE}, {"removeall", 0, 0, FALSE}, {"swap", 0, 1, FALSE},
        {"set", 9, 1, TRUE}},
       {5, 9}},
      {"unpinned works again",
       {{"add", 5, 0, TRUE}, {"pin", 0, 0, TRUE}, {"pin", 0, 0, TRUE}, {"unpin", 0, 0, FALSE}, {"add", 6, 0, FALSE},
        {"unpin", 0, 0, TRUE}, {"add", 6, 0, TRUE}, {"swap", 0, 1, TRUE}},
       {6, 5}},
      {"set out of range", {{"add", 5, 0, TRUE}, {"set", 9, 1, FALSE}, {"set", 9, -1, FALSE}}, {5}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DebugCapture capture;  // refused indices are reported
    CLockedArray<int> array(10);
    int nStep = 0;
    for (const ArrayStep& s : c.steps) {
      SCOPED_TRACE(std::string("step ") + std::to_string(nStep++) + " " + s.op);
      const std::string op = s.op;
      BOOL fResult = FALSE;
      // The text of op must match one of these names exactly. Anything else runs no operation and
      // leaves fResult FALSE.
      if (op == "add") fResult = array.Add(s.a);
      else if (op == "insert") fResult = array.InsertAt(s.a, s.b);
      else if (op == "removeat") fResult = array.RemoveAt(s.a);
      else if (op == "remove") fResult = array.Remove(s.a);
      else if (op == "removeall") fResult = array.RemoveAll();
      else if (op == "swap") fResult = array.Swap(s.a, s.b);
      else if (op == "pin") fResult = array.Pin();
      else if (op == "unpin") fResult = array.Unpin();
      else if (op == "set") fResult = array.SetAt(s.a, s.b);
      EXPECT_EQ(fResult, s.result);
    }
    EXPECT_EQ(Contents(array), c.expected);
    // Some cases end with the array still pinned, so the pins are taken off until Unpin reports
    // that none is left. For an unpinned array the first call already returns TRUE, and the
    // capture takes up its report.
    while (!array.Unpin()) {
    }
  }
}

TEST(LockedArray, GrowsByTheStepAndKeepsOrder) {
  CLockedArray<int> array(10);
  // With a step of 10, 25 elements go past the first block and the second, so order has to survive
  // two growths.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(array.Add(i));
  ASSERT_EQ(array.GetCount(), 25);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(array.GetAt(i), i);
}

// The block comes from the local heap, whose LocalSize shows the capacity.
TEST(LockedArray, TenElementsFitTheFirstBlockTheEleventhGrowsIt) {
  struct Case {
    int nAdds;
    SIZE_T cbBlock;
  };
  // The sizes are elements times 4 bytes: 10 ints take 40 bytes, the 11th brings a block of 20
  // ints or 80 bytes, and the 21st one of 120. The cases sit on both sides of each border.
  const Case kCases[] = {{1, 40}, {10, 40}, {11, 80}, {20, 80}, {21, 120}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.nAdds) + " adds");
    CLockedArray<int> array(10);
    for (int i = 0; i < c.nAdds; ++i) ASSERT_TRUE(array.Add(i));
    // GetPointerAt returns NULL on an unpinned array, so the pin is needed to reach the block.
    // Element 0 lies at its start, which is the address LocalSize wants.
    array.Pin();
    EXPECT_EQ(LocalSize(array.GetPointerAt(0)), c.cbBlock);
    array.Unpin();
    for (int i = 0; i < c.nAdds; ++i) EXPECT_EQ(array.GetAt(i), i);
  }
}

TEST(LockedArray, GrowthStepBelowOneIsOne) {
  DebugCapture capture;
  CLockedArray<int> array(0);
  // The constructor reports the step of 0 once. The three adds after it show that the array can
  // still grow.
  EXPECT_EQ(capture.Count("DEBUGCHK failed"), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(array.Add(i));
  EXPECT_EQ(array.GetCount(), 3);
}

TEST(LockedArray, PointersOnlyWhilePinned) {
  CLockedArray<int> array(10);
  array.Add(4);
  array.Add(7);
  array.Add(4);
  // Without a pin no pointer is handed out, even for a valid index, because a later growth could
  // move the block.
  EXPECT_EQ(array.GetPointerAt(0), nullptr);
  EXPECT_EQ(array.FindLastPointer(4), nullptr);
  array.Pin();
  int* p0 = array.GetPointerAt(0);
  ASSERT_NE(p0, nullptr);
  EXPECT_EQ(*p0, 4);
  // The value 4 is at 0 and at 2, and the search from the end must return the later one.
  EXPECT_EQ(array.FindLastPointer(4), p0 + 2);
  EXPECT_EQ(array.FindLastPointer(9), nullptr);
  EXPECT_EQ(array.GetPointerAt(3), nullptr);
  EXPECT_EQ(array.GetPointerAt(-1), nullptr);
  EXPECT_TRUE(array.Unpin());
  // The only pin is gone, so pointers are refused again although the element is still there.
  EXPECT_EQ(array.GetPointerAt(0), nullptr);
}

TEST(LockedArray, UnpinWithoutPinReports) {
  DebugCapture capture;
  CLockedArray<int> array(10);
  // An Unpin too many still returns TRUE, since no pin is left, but it is reported.
  EXPECT_TRUE(array.Unpin());
  EXPECT_EQ(capture.Count("DEBUGCHK failed"), 1u);
}

// Three fields of the same type leave no padding between them, so comparing raw bytes gives a
// definite answer.
struct Wide {
  DWORD a;
  DWORD b;
  DWORD c;
};

TEST(LockedArray, GetAtOutOfRangeIsZeroFilledAndFindComparesEveryByte) {
  CLockedArray<Wide> array(10);
  array.Add({1, 2, 3});
  array.Add({1, 2, 4});
  const Wide w = array.GetAt(5);
  // The combined value is 0 only if all three fields are 0.
  EXPECT_EQ(w.a | w.b | w.c, 0u);
  // The two elements differ only in the last field. A comparison that stopped earlier would return
  // 0 here in place of 1.
  EXPECT_EQ(array.Find({1, 2, 4}), 1);
  EXPECT_EQ(array.Find({1, 2, 5}), -1);
  EXPECT_EQ(array.Find({1, 2, 3}), 0);
}

TEST(LockedArray, WorkItemsCompareAllTheirFields) {
  CLockedArray<WORKITEM> array(10);
  // Clearing the whole item first gives the fields not set here a known value, as Find takes every
  // field into account.
  WORKITEM item = {};
  item.dwId = 7;
  item.dwContext = 1;
  array.Add(item);
  WORKITEM other = item;
  other.dwContext = 2;  // only the context differs
  EXPECT_EQ(array.Find(other), -1);
  EXPECT_EQ(array.Find(item), 0);
}

TEST(LockedArray, FindIfUsesThePredicate) {
  CLockedArray<int> array(10);
  for (int i : {3, 8, 12, 8}) array.Add(i);
  int nAbove = 7;
  // The threshold reaches the predicate through the void pointer. In 3, 8, 12, 8 the first element
  // above 7 is at index 1, and none is above 20.
  EXPECT_EQ(array.FindIf([](const int* p, void* pv) -> BOOL { return *p > *static_cast<int*>(pv); }, &nAbove), 1);
  nAbove = 20;
  EXPECT_EQ(array.FindIf([](const int* p, void* pv) -> BOOL { return *p > *static_cast<int*>(pv); }, &nAbove), -1);
  DebugCapture capture;
  // A null predicate is not called. The search gives -1, as for no match, and adds one report.
  EXPECT_EQ(array.FindIf(NULL, NULL), -1);
  EXPECT_EQ(capture.Count("DEBUGCHK failed"), 1u);
}

// The main thread holds the lock while one thread tries to add and another reads. The reader must
// finish and the writer must wait until Unlock.
TEST(LockedArray, LockHoldsOffOtherWritersNotReaders) {
  CLockedArray<int> array(10);
  array.Add(1);
  ASSERT_TRUE(array.Lock());
  // A manual-reset event, unset at the start, which the writer sets once its Add has returned.
  HANDLE hAdded = CreateEventW(NULL, TRUE, FALSE, NULL);
  std::thread writer([&] {
    array.Add(2);
    SetEvent(hAdded);
  });
  std::thread reader([&] { EXPECT_EQ(array.GetAt(0), 1); });
  // This join comes before Unlock, so the test would hang here if reading needed the lock.
  reader.join();  // readers go on
  EXPECT_EQ(WaitForSingleObject(hAdded, 0), WAIT_TIMEOUT);
  // The lock must be re-entrant for the thread that holds it, or this Add would block for good.
  array.Add(3);  // the holder may change it
  ASSERT_TRUE(array.Unlock());
  writer.join();
  // The 3 was added under the lock, so the writer's 2 has to come after it. The writer is joined
  // first, so Contents reads an array at rest.
  EXPECT_EQ(Contents(array), (std::vector<int>{1, 3, 2}));
  CloseHandle(hAdded);
}

// ---- text lists ----

TEST(TextPtrArray, RefusedOperations) {
  DebugCapture capture;
  CTextPtrArray array(10);
  ASSERT_TRUE(array.AddText(u"a"));
  ASSERT_TRUE(array.AddText(u"b"));
  EXPECT_FALSE(array.RemoveAt(0));
  EXPECT_FALSE(array.RemoveAll());
  EXPECT_FALSE(array.Swap(0, 1));
  EXPECT_EQ(array.GetAt(0), nullptr);
  EXPECT_EQ(array.FindIf([](const LPCWSTR*, void*) -> BOOL { return TRUE; }, NULL), -1);
  // Pinned first, so that the refusal below comes from the text array itself and not from a
  // missing pin.
  array.Pin();
  EXPECT_EQ(array.GetPointerAt(0), nullptr);
  array.Unpin();
  // One report for each refused call: RemoveAt, RemoveAll, Swap, GetAt, FindIf and GetPointerAt.
  EXPECT_EQ(capture.Count("DEBUGCHK failed"), 6u);
  EXPECT_EQ(array.GetCount(), 2);
  EXPECT_EQ(Narrow(array.GetText(1)), "b");
  EXPECT_EQ(array.GetText(2), nullptr);
}

TEST(TextList, AddReportsTheFirstPositionOfThePointer) {
  CTextList list;
  const WCHAR* pszA = u"alpha";
  const WCHAR* pszB = u"beta";
  int nIndex = -1;
  EXPECT_TRUE(list.Add(pszA, &nIndex));
  EXPECT_EQ(nIndex, 0);
  EXPECT_TRUE(list.Add(pszB, &nIndex));
  EXPECT_EQ(nIndex, 1);
  EXPECT_TRUE(list.Add(pszA, &nIndex));
  // The text is stored again at position 2, yet the index reported is 0, the first place where
  // this pointer stands.
  EXPECT_EQ(nIndex, 0);
  // The index is optional, so NULL may be passed for it.
  EXPECT_TRUE(list.Add(pszB, NULL));
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list.GetAt(2), pszA);
  DebugCapture capture;
  // A null text is refused and the count stays at 4.
  EXPECT_FALSE(list.Add(NULL, &nIndex));
  EXPECT_EQ(list.GetCount(), 4);
}

// results runs parallel to inserted, with one entry for each InsertSorted call, so both lists must
// have the same length.
TEST(SortedTextList, InsertSortedTable) {
  struct Case {
    const char* name;
    BOOL fCaseSensitive;
    BOOL fAllowDuplicates;
    std::vector<std::u16string> inserted;
    std::vector<BOOL> results;
    std::vector<std::string> expected;  // the list, in order; "A*" marks the second "Apple" text
  };
  // In the case-sensitive rows "APPLE" comes before "apple" because 'A' is 0x41 and 'a' is 0x61.
  // In the case-insensitive row with duplicates the two are equal, and the new one comes first
  // because it was inserted last.
  const Case kCases[] = {
      {"sorted order", TRUE, FALSE, {u"pear", u"apple", u"fig"}, {TRUE, TRUE, TRUE}, {"apple", "fig", "pear"}},
      {"case-insensitive refuses a case variant", FALSE, FALSE, {u"apple", u"APPLE"}, {TRUE, FALSE}, {"apple"}},
      {"case-insensitive with duplicates keeps both, new first", FALSE, TRUE, {u"apple", u"APPLE"}, {TRUE, TRUE},
       {"APPLE", "apple"}},
      {"case-sensitive keeps a case variant", TRUE, FALSE, {u"apple", u"APPLE"}, {TRUE, TRUE}, {"APPLE", "apple"}},
      {"case-sensitive with duplicates keeps a case variant", TRUE, TRUE, {u"apple", u"APPLE"}, {TRUE, TRUE},
       {"APPLE", "apple"}},
      {"exact duplicate refused", TRUE, FALSE, {u"kiwi", u"kiwi"}, {TRUE, FALSE}, {"kiwi"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CSortedTextList list(c.fCaseSensitive);
    for (size_t i = 0; i < c.inserted.size(); ++i) {
      // The list keeps the pointer it is given and not a copy, so the strings in kCases must stay
      // alive for as long as the list is used.
      EXPECT_EQ(list.InsertSorted(c.inserted[i].c_str(), c.fAllowDuplicates), c.results[i]);
    }
    std::vector<std::string> got;
    for (int i = 0; i < list.GetCount(); ++i) got.push_back(Narrow(list.GetAt(i)));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SortedTextList, DuplicateGoesBeforeTheEqualOnes) {
  CSortedTextList list(FALSE);
  const WCHAR* pszFirst = u"Same";
  const WCHAR* pszSecond = u"same";
  ASSERT_TRUE(list.InsertSorted(u"b", FALSE));
  ASSERT_TRUE(list.InsertSorted(pszFirst, TRUE));
  ASSERT_TRUE(list.InsertSorted(pszSecond, TRUE));
  EXPECT_EQ(Narrow(list.GetAt(0)), "b");
  // The pointers are compared because the two texts are equal for this list, and only the address
  // tells which one came first.
  EXPECT_EQ(list.GetAt(1), pszSecond);
  EXPECT_EQ(list.GetAt(2), pszFirst);
}

TEST(SortedTextList, FindByBinarySearch) {
  CSortedTextList list(FALSE);
  // Inserted out of order on purpose, so the indices expected below are those of the sorted list.
  for (const WCHAR* psz : {u"delta", u"alpha", u"echo", u"charlie", u"bravo"}) ASSERT_TRUE(list.InsertSorted(psz, FALSE));
  struct Case {
    const WCHAR* text;
    int expected;
  };
  // Besides each stored text, some in another case, the table looks for one after the last entry
  // and two before the first, where a binary search runs off either end.
  const Case kCases[] = {{u"alpha", 0}, {u"BRAVO", 1}, {u"charlie", 2}, {u"Delta", 3}, {u"echo", 4},
                         {u"foxtrot", -1}, {u"", -1}, {u"aaa", -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(list.Find(c.text), c.expected);
  }
  DebugCapture capture;
  EXPECT_EQ(list.Find(NULL), -1);
  EXPECT_EQ(capture.Count("DEBUGCHK failed"), 1u);
}

TEST(SortedTextList, InheritedAddAppendsRegardlessOfOrder) {
  CSortedTextList list(TRUE);
  list.InsertSorted(u"m", FALSE);
  // Add, taken over from the plain list, puts the text at the end without comparing. Find needs
  // sorted entries, so a list that is to be searched should be filled through InsertSorted only.
  list.Add(u"a", NULL);
  EXPECT_EQ(Narrow(list.GetAt(1)), "a");
}

TEST(SortedTextList, ConcurrentInsertsStaySorted) {
  CSortedTextList list(TRUE);
  std::vector<std::u16string> texts;
  // The letter comes from i % 26 and the last character from i / 26, so all 400 texts differ: 27
  // gives "tB1". All are built before the threads start, so the pointers passed to the list do not
  // move.
  for (int i = 0; i < 400; ++i) texts.push_back(u"t" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                                std::u16string(1, static_cast<char16_t>(u'0' + i / 26)));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Thread t takes every fourth text starting at t, so each inserts 100 and no two share one.
      for (size_t i = t; i < texts.size(); i += 4) list.InsertSorted(texts[i].c_str(), FALSE);
    });
  }
  for (std::thread& th : threads) th.join();
  // No insert may be lost or refused, as there are no duplicates among the texts.
  ASSERT_EQ(list.GetCount(), 400);
  // Strictly less for each pair of neighbours shows both that the order is right and that no text
  // is in the list twice.
  for (int i = 1; i < list.GetCount(); ++i) EXPECT_LT(wcscmp(list.GetAt(i - 1), list.GetAt(i)), 0);
}

}  // namespace
