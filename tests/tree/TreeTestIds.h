#pragma once
#define IDD_TREE_TEST 300
#define IDC_TEST_TREE 109
