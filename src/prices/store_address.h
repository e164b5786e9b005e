#pragma once
// The two commands of the list's context menu that tie the list to the store's
// web pages through a game's store path (column 4, "offerPath": what follows
// "/store" in the address of the game's page, beginning with "/").
//
// Threads: both run on the user-interface thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "window/toolkit.h"

namespace qlm {

inline constexpr std::string_view kStoreAddressPrompt = "请输入需要查询的游戏的购买地址";
inline constexpr std::string_view kStoreAddressTitle = "输入Origin游戏购买地址";
inline constexpr std::string_view kNoMatchingGame = "未找到匹配的游戏";
// An address typed (or an empty one confirmed) that names no store path.
inline constexpr std::string_view kNotAStoreAddress =
    "这不是游戏的商店页面地址: 地址中要有一个 \"/store/\", 其后是游戏的路径, 例如 …/store/系列/游戏/版本";
// The fixed segments of a store page address; they do not follow the region
// or language chosen at start-up.
inline constexpr std::string_view kStorePagePrefix = "/usa/zh-tw/store";

// The store path that a store page address names: the text after its only
// "/store/", one trailing "/" removed, with "/" in front. Nothing when the
// address holds no "/store/", more than one, or nothing after it (a trailing
// empty part does not count as a part). Nothing is stripped but that one
// "/": a query or fragment stays and will match no store path.
std::optional<std::string> StorePathOfAddress(std::string_view address);

// The handler of "输入网址查询": asks for a store page address, finds the
// first row whose store path equals the one the address names (byte for
// byte, case-sensitive) and makes it the only selected row, scrolled into
// view; then waits 50 ms while window events go on being handled and calls
// `startPriceQuery`, which runs the query for that row under its own checks.
// Closing the box without OK does nothing. An address that names no store
// path (an empty one included) shows kNotAStoreAddress, and one that names
// no row of the list "未找到匹配的游戏"; both leave the selection as it was.
void QueryByStoreAddress(Toolkit& toolkit, const std::function<void()>& startPriceQuery);

// `storePath` made safe to append to the store page prefix: every byte that is
// not a valid path character is percent-encoded ("?", "#", "\", blanks,
// controls, non-ASCII, a "%" that starts no escape), runs of "/" become one
// (so "//host" cannot read as an authority). Nothing when a segment is "." or
// ".." (also percent-encoded): the path would climb out of the store's pages.
std::optional<std::string> SafeStorePath(std::string_view storePath);

// The address of a game's store page: `storeWebBase` (the StoreWeb endpoint),
// "/usa/zh-tw/store" and the safe form of `storePath`. A path that is refused
// gives the store's front address, as an empty path does.
std::string StorePageAddress(std::string_view storeWebBase, std::string_view storePath);

// The handler of "在网页中查看": opens the store page of the current row (the
// first selected row; the store's front address when none is selected) in
// the user's browser. Failures are ignored; no message is shown.
void OpenStorePage(Toolkit& toolkit, std::string_view storeWebBase);

}  // namespace qlm
