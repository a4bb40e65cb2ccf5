// The demo season: one race on the demo circuit.
SceneOrder
{
  Demo
}
Game Filter = Demo
