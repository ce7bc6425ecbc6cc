// Filled in by its change.
namespace orvella {}
