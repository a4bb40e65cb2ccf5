// The demo season: a race on the demo circuit, then one on Kestrel Ridge. A race's first six score.
SeasonScoringInfo
{
  First = 10
  Second = 6
  Third = 4
  Fourth = 3
  Fifth = 2
  Sixth = 1
}
SceneOrder
{
  Demo
  Kestrel
}
Game Filter = Demo
