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
  TestDayDay = Thursday
  TestDayStart = 10:00:00
  Practice1Day = Friday
  Practice1Start = 11:00:00
  Practice1Duration = 30
  Practice2Day = Friday
  Practice2Start = 14:00:00
  Practice2Duration = 30
  Practice3Day = Saturday
  Practice3Start = 9:00:00
  Practice3Duration = 20
  Practice4Day = Saturday
  Practice4Start = 10:15:00
  Practice4Duration = 20
  QualifyDay = Saturday
  QualifyStart = 13:00:00
  QualifyDuration = 30
  WarmupDay = Sunday
  WarmupStart = 9:30:00
  WarmupDuration = 15
  RaceDay = Sunday
  RaceStart = 14:00:00
  Qualify Laptime = 57.0
  Race Laptime = 57.1
  First Grand Prix = 1987
  Circuit Length = 3.127 km
  Lap Record = 0:55.912 (2001)
}
