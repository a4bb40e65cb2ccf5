// The demo circuit's race node, merged under SeasonRaces.
Demo
{
  TrackName = Demo Circuit
  EventName = Demo Race
  Filter Properties = Demo
  QualifyLaps = 12
  RaceLaps = 5
  RaceTime = 15
}
