// The race node of Demo, written by maketrack with its scene; do not edit. The game merges it under SeasonRaces.
Demo
{
  TrackName = Demo Circuit
  EventName = Demo Race
  Filter Properties = Demo
  QualifyLaps = 12
  RaceLaps = 5
  RaceTime = 15
  RacePitKPH = 80
  NormalPitKPH = 60
  RaceDay = Sunday
  RaceStart = 14:00:00
}
