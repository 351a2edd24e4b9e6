// Helpers that turn a parenthesised parameter-type list of the OrloApi tables
// (orlofunctions.h) into named parameters and an argument list:
//   VEK_PARAMS(BYTE*, WORD)  ->  BYTE* a1, WORD a2
//   VEK_ARGS(BYTE*, WORD)    ->  a1, a2
//   VEK_TRAILING_ARGS(BYTE*) ->  , a1        (nothing for an empty list)
// Lists of up to 24 parameters are supported.
#pragma once

// The operands of ## are not macro-expanded, so VEK_CAT_ alone would paste the literal text
// VEK_COUNT. Passing through VEK_CAT expands both arguments first, which also lets one VEK_CAT
// stand inside another.
#define VEK_CAT_(a, b) a##b
#define VEK_CAT(a, b) VEK_CAT_(a, b)

// Yields its 25th argument and drops the rest; the 24 named slots before N set the longest list
// that can be counted.
#define VEK_NTH_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, \
                 _22, _23, _24, N, ...)                                                                         \
  N
// The caller's types push the descending numbers to the right, so the number that lands in slot 25
// is the length of the list. For (BYTE*, WORD), 24 sits in slot 3 and 2 in slot 25. For an empty
// list __VA_OPT__ drops the comma, 24 sits in slot 1 and 0 in slot 25. A comma inside a template
// type would count as a separator.
#define VEK_COUNT(...) \
  VEK_NTH_(__VA_ARGS__ __VA_OPT__(, ) 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)

// Gives an empty parameter list, so a function without parameters needs no special case.
#define VEK_P0_()
// Each VEK_Pn_ hands all but its last type to the macro below and appends its own parameter, so
// the names run a1, a2, ... from the left. The name is written after the type, so an array or
// function-pointer type must come in through a typedef.
#define VEK_P1_(t1) t1 a1
#define VEK_P2_(t1, t2) VEK_P1_(t1), t2 a2
#define VEK_P3_(t1, t2, t3) VEK_P2_(t1, t2), t3 a3
#define VEK_P4_(t1, t2, t3, t4) VEK_P3_(t1, t2, t3), t4 a4
#define VEK_P5_(t1, t2, t3, t4, t5) VEK_P4_(t1, t2, t3, t4), t5 a5
#define VEK_P6_(t1, t2, t3, t4, t5, t6) VEK_P5_(t1, t2, t3, t4, t5), t6 a6
#define VEK_P7_(t1, t2, t3, t4, t5, t6, t7) VEK_P6_(t1, t2, t3, t4, t5, t6), t7 a7
#define VEK_P8_(t1, t2, t3, t4, t5, t6, t7, t8) VEK_P7_(t1, t2, t3, t4, t5, t6, t7), t8 a8
#define VEK_P9_(t1, t2, t3, t4, t5, t6, t7, t8, t9) VEK_P8_(t1, t2, t3, t4, t5, t6, t7, t8), t9 a9
#define VEK_P10_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10) VEK_P9_(t1, t2, t3, t4, t5, t6, t7, t8, t9), t10 a10
#define VEK_P11_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11) \
  VEK_P10_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10), t11 a11
#define VEK_P12_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12) \
  VEK_P11_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11), t12 a12
#define VEK_P13_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13) \
  VEK_P12_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12), t13 a13
#define VEK_P14_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14) \
  VEK_P13_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13), t14 a14
#define VEK_P15_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15) \
  VEK_P14_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14), t15 a15
#define VEK_P16_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16) \
  VEK_P15_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15), t16 a16
#define VEK_P17_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17) \
  VEK_P16_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16), t17 a17
#define VEK_P18_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18) \
  VEK_P17_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17), t18 a18
#define VEK_P19_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19) \
  VEK_P18_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18), t19 a19
#define VEK_P20_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20) \
  VEK_P19_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19), t20 a20
#define VEK_P21_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21) \
  VEK_P20_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20), t21 a21
#define VEK_P22_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, \
                 t22)                                                                                          \
  VEK_P21_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21), t22 a22
#define VEK_P23_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, \
                 t22, t23)                                                                                     \
  VEK_P22_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, t22), \
      t23 a23
// The upper end of the chain. A longer list needs a further VEK_Pn_ and VEK_An_, one more slot in
// VEK_NTH_ and one more number at the head of VEK_COUNT, all together.
#define VEK_P24_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, \
                 t22, t23, t24)                                                                                \
  VEK_P23_(t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15, t16, t17, t18, t19, t20, t21, t22,  \
           t23),                                                                                               \
      t24 a24

#define VEK_A0_
// These take no types, because only the length of the list matters; the names must stay the same
// as those the VEK_Pn_ macros declare.
#define VEK_A1_ a1
#define VEK_A2_ VEK_A1_, a2
#define VEK_A3_ VEK_A2_, a3
#define VEK_A4_ VEK_A3_, a4
#define VEK_A5_ VEK_A4_, a5
#define VEK_A6_ VEK_A5_, a6
#define VEK_A7_ VEK_A6_, a7
#define VEK_A8_ VEK_A7_, a8
#define VEK_A9_ VEK_A8_, a9
#define VEK_A10_ VEK_A9_, a10
#define VEK_A11_ VEK_A10_, a11
#define VEK_A12_ VEK_A11_, a12
#define VEK_A13_ VEK_A12_, a13
#define VEK_A14_ VEK_A13_, a14
#define VEK_A15_ VEK_A14_, a15
#define VEK_A16_ VEK_A15_, a16
#define VEK_A17_ VEK_A16_, a17
#define VEK_A18_ VEK_A17_, a18
#define VEK_A19_ VEK_A18_, a19
#define VEK_A20_ VEK_A19_, a20
#define VEK_A21_ VEK_A20_, a21
#define VEK_A22_ VEK_A21_, a22
#define VEK_A23_ VEK_A22_, a23
#define VEK_A24_ VEK_A23_, a24

// For (BYTE*, WORD) the count is 2, the inner paste gives VEK_P2, the outer one VEK_P2_, and that
// macro is then called with the types.
#define VEK_PARAMS(...) VEK_CAT(VEK_CAT(VEK_P, VEK_COUNT(__VA_ARGS__)), _)(__VA_ARGS__)
// The result has no call parentheses, since the VEK_An_ macros are object-like; the types are used
// for counting only.
#define VEK_ARGS(...) VEK_CAT(VEK_CAT(VEK_A, VEK_COUNT(__VA_ARGS__)), _)
// The comma belongs to the expansion, so this goes straight after a fixed first argument, with no
// comma written there.
#define VEK_TRAILING_ARGS(...) __VA_OPT__(, VEK_ARGS(__VA_ARGS__))
