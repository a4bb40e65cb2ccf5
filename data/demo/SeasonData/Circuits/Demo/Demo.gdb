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
  PrevYear
  {
    Grid
    {
      Drivers
      {
        Driver = Tomas Okonye
        Driver = Kaito Brennholt
        Driver = Ilsa Marekova
        Driver = Matteo Aalberg
        Driver = Rui Sandoval
        Driver = Lena Quast
        Driver = Noor Castellane
        Driver = Yusuf Tremaine
        Driver = Demo Driver
        Driver = Pia Lindqvar
        Driver = Hana Oyelaran
        Driver = Aiko Demarest
        Driver = Sven Akutagawa
        Driver = Dario Feltzmann
        Driver = Mira Kallistrat
        Driver = Bram Veldkamp
        Driver = Chiara Vostrikova
        Driver = Felix Orbanek
        Driver = Jonas Pellerin
        Driver = Emil Ravensworth
      }
      Times
      {
        Time = 0:56.715
        Time = 0:56.807
        Time = 0:56.941
        Time = 0:57.105
        Time = 0:57.253
        Time = 0:57.327
        Time = 0:57.372
        Time = 0:57.442
        Time = 0:57.651
        Time = 0:57.769
        Time = 0:57.943
        Time = 0:58.074
        Time = 0:58.139
        Time = 0:58.337
        Time = 0:58.415
        Time = 0:58.514
        Time = 0:58.675
        Time = 0:58.767
        Time = 0:58.965
        Time = 0:59.175
      }
    }
    Results
    {
      Drivers
      {
        Driver = Tomas Okonye
        Driver = Ilsa Marekova
        Driver = Kaito Brennholt
        Driver = Matteo Aalberg
        Driver = Noor Castellane
        Driver = Rui Sandoval
        Driver = Demo Driver
        Driver = Hana Oyelaran
        Driver = Pia Lindqvar
        Driver = Yusuf Tremaine
        Driver = Sven Akutagawa
        Driver = Chiara Vostrikova
        Driver = Dario Feltzmann
        Driver = Aiko Demarest
        Driver = Bram Veldkamp
        Driver = Felix Orbanek
        Driver = Emil Ravensworth
        Driver = Mira Kallistrat
        Driver = Jonas Pellerin
        Driver = Lena Quast
      }
      Times
      {
        Time = 4:47.958
        Time = +0.593
        Time = +1.460
        Time = +2.253
        Time = +2.826
        Time = +3.497
        Time = +4.616
        Time = +5.471
        Time = +5.965
        Time = +6.331
        Time = +6.945
        Time = +7.260
        Time = +7.774
        Time = +8.817
        Time = +9.151
        Time = +9.622
        Time = +10.418
        Time = +11.359
        Time = +11.785
        Time = DNF
      }
    }
  }
}
