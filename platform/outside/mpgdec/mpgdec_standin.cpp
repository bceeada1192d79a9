// Stand-in for the outside MPEG decoder library: empty. The settings dialog loads it and frees
// it again at once to learn whether settings can be taken from MPEG files.
namespace {
[[maybe_unused]] const int kStandIn = 0;
}
