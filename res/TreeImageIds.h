#pragma once
// Bitmaps of the folder tree.
#define IDB_TREE_FOLDERS 100  // 26 images of 16 x 16: 13 pictures, then their greyed forms
#define IDB_TREE_CHECKS 101   // 8 check-box state images of 13 x 13
