// The race node of Kestrel, written by maketrack with its scene; do not edit. The game merges it under SeasonRaces.
Kestrel
{
  TrackName = Kestrel Ridge
  EventName = Kestrel Ridge Race
  Filter Properties = Demo
  QualifyLaps = 12
  RaceLaps = 5
  RaceTime = 30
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
  Qualify Laptime = 78.7
  Race Laptime = 78.9
  First Grand Prix = 1972
  Circuit Length = 5.045 km
  Lap Record = 1:17.604 (2000)
}
